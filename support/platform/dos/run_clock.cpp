// The run clock of the debug trace on DOS: BIOS ticks since the clock's
// first reading, which the program takes at start-up.
#include "support/platform/platform.h"

namespace {

constexpr uint32_t kTicksPerDay = 0x1800B0;

uint32_t start_ticks = 0;
bool started = false;

}  // namespace

namespace platform {

uint32_t RunClock() {
  const uint32_t now = BiosTickCount();
  if (!started) {
    start_ticks = now;
    started = true;
  }
  // The count restarts at midnight.
  return now >= start_ticks ? now - start_ticks : now + kTicksPerDay - start_ticks;
}

const char* RunClockUnit() { return "ticks"; }

}  // namespace platform
