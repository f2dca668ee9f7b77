// The run clock of the debug trace: milliseconds since the process started.
#include <time.h>

#include "support/platform/platform.h"

namespace {

uint64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Taken while the process loads, before main.
const uint64_t kStartMilliseconds = NowMilliseconds();

}  // namespace

namespace platform {

uint32_t RunClock() { return static_cast<uint32_t>(NowMilliseconds() - kStartMilliseconds); }

const char* RunClockUnit() { return "ms"; }

}  // namespace platform
