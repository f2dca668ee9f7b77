// Fuzz-only platform end of the process, linked in place of the host's.
#include "tests/fuzz/fuzz_process_end.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "support/platform/platform.h"

namespace fuzz {

// Turns a process end into a jump back to the armed caller, and gathers stream output in one
// memory file that is reused from input to input; CaptureHandle must run before CapturedText.
jmp_buf process_end;
bool process_end_armed = false;

namespace {
int capture_fd = -1;
std::string captured;
}  // namespace

void ResetProcessState() {
  platform::ExitSlot = nullptr;
  platform::PendingExitCode = 0;
  platform::RunTimeErrorAddress = 0;
}

int CaptureHandle() {
  if (capture_fd < 0) capture_fd = memfd_create("fuzz-capture", 0);
  if (capture_fd < 0) abort();
  if (ftruncate(capture_fd, 0) != 0 || lseek(capture_fd, 0, SEEK_SET) != 0) abort();
  return capture_fd;
}

void CapturedText(const char** data, size_t* size) {
  // The file offset stands just past the last byte written, so it is the length; pread leaves it
  // there.
  const off_t end = lseek(capture_fd, 0, SEEK_CUR);
  captured.resize(static_cast<size_t>(end));
  if (end > 0 && pread(capture_fd, captured.data(), captured.size(), 0) != end) abort();
  *data = captured.data();
  *size = captured.size();
}

}  // namespace fuzz

namespace platform {

void EndProcess(uint8_t code) {
  if (!fuzz::process_end_armed) {
    fprintf(stderr, "fuzz: the process ended outside the code under test (exit code %d)\n", code);
    abort();
  }
  // Code 0 arrives as 1 and 255 as 256, since the sum is an int.
  longjmp(fuzz::process_end, code + 1);
}

}  // namespace platform
