/*
 * Lets a gtest death-test child run the body with handles 1 and 2 on temporary files, which the
 * parent reads once the child has ended.
 */
#include "tests/app/process_ending.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/standard_streams.h"
#include "support/short_string.h"
#include "tests/common/temp_dir.h"

namespace {

void MoveHandleOnto(int handle, const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  // There is no O_CREAT, so the file must exist already. A failure here ends the child with 254,
  // apart from the 253 of a body that returned.
  if (fd < 0 || dup2(fd, handle) < 0) _exit(254);
  close(fd);
}

}  // namespace

ProcessEnding RunToEnd(const std::function<void()>& body, bool error_to_file) {
  const TempDir dir;
  const std::string out = dir.Write("handle1", "");
  const std::string err = dir.Write("handle2", "");
  const std::string error_file = dir.Write("error_file", "");
  int status = -1;
  // Accepts any status and only keeps it, leaving the verdict on the exit code to the caller.
  const auto record = [&status](int s) {
    status = s;
    return true;
  };
  EXPECT_EXIT(
      {
        MoveHandleOnto(1, out);
        MoveHandleOnto(2, err);
        StandardStreamsInit();
        if (error_to_file) SetErrorFile(ShortString(error_file.c_str()));
        body();
        _exit(253);  // the body was meant to end the process
      },
      record, "");
  ProcessEnding ending;
  if (WIFEXITED(status)) ending.exit_code = WEXITSTATUS(status);
  ending.handle1 = ReadWholeFile(out);
  ending.handle2 = ReadWholeFile(err);
  ending.error_file = ReadWholeFile(error_file);
  return ending;
}
