// Reason lines on handle 2.
#include "support/platform/host/reason_line.h"

#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/platform/host/retry.h"
#include "support/platform/platform.h"
#include "support/runtime_errors.h"

namespace host {

namespace {

// The failure behind a run-time error, kept from the failing call on.
bool failure_noted = false;
int failure_error = 0;
HandleName failure_name;

}  // namespace

void WriteReasonLine(const std::string& what, const std::string& reason) {
  // Joined into one string first, so that the line normally goes out in a single write and other
  // output on handle 2 cannot split it.
  const std::string line = "telprobe: " + what + ": " + reason + platform::TextLineEnd();
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

std::string DeviceOpenReason(const std::string& path, int error) {
  std::string reason = strerror(error);
  struct stat st;
  // Joining the group helps only when the group may read and write it (a
  // tty's 0620 lets the group tty write, never open it for reading).
  if (error != EACCES || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_gid == 0 ||
      (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
    return reason;
  }
  const group* g = getgrgid(st.st_gid);
  const std::string name = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
  return reason + " (the device is for the group " + name + ": sudo usermod -aG " + name +
         " $USER, then log in again)";
}

void NameOf(int fd, HandleName& name) {
  static constexpr const char* kStandard[] = {"standard input", "standard output", "standard error"};
  if (fd >= 0 && fd <= 2) {
    strcpy(name.text, kStandard[fd]);
    return;
  }
  // The prefix takes 14 characters and an int at most 11, so 32 bytes hold both and the NUL.
  char link[32];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink adds no NUL; stopping at PATH_MAX leaves the last byte of text for it.
  const ssize_t n = readlink(link, name.text, PATH_MAX);
  if (n <= 0) {
    snprintf(name.text, sizeof name.text, "handle %d", fd);
    return;
  }
  name.text[n] = '\0';
}

void NoteFailure(int fd, int error) {
  // The error comes in as a value, so a readlink failing in here cannot change it.
  NameOf(fd, failure_name);
  failure_error = error;
  failure_noted = true;
}

void NoteFailure(const HandleName& name, int error) {
  failure_name = name;
  failure_error = error;
  failure_noted = true;
}

}  // namespace host

namespace platform {

void ReportFailureReason(uint16_t code) {
  if (!host::failure_noted || (code != runtime::kReadError && code != runtime::kWriteError)) return;
  // Cleared before writing, so one noted failure gives at most one reason line.
  host::failure_noted = false;
  host::WriteReasonLine(host::failure_name.text, strerror(host::failure_error));
}

}  // namespace platform
