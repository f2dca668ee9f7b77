// The BIOS tick count from the real clock: ticks since local midnight at
// 1193180 / 65536 a second (the PIT's rate over a 16-bit count), 1573040
// ticks a day, restarting at 0 at midnight.
#pragma once

#include <stdint.h>

namespace vpc {

struct TickReading {
  uint32_t ticks;
  int64_t ns_to_next;      // until the next tick begins
  int64_t ns_to_midnight;  // until the count restarts
};

TickReading ReadBiosClock();
// ReadBiosClock's tick count, taken from the last reading while the coarse
// monotonic clock (a memory load, no time-stamp counter) shows that tick
// cannot have ended yet: a program that reads the count at every byte it
// waits for costs few readings of the fine clock.
uint32_t CurrentBiosTicks();
// Nanoseconds from the reading to the start of tick (after the reading's
// tick, on the same day), rounded up.
int64_t NsUntilTick(const TickReading& now, uint32_t tick);

// How long an idle wait may sleep from the reading: until wake_tick (a
// start count plus a wait, not wrapped at midnight) or the midnight restart
// that comes first; the whole day when wake_tick is kNoWakeTick; 0 when
// the tick has come.
int64_t IdleSleepNs(const TickReading& now, uint32_t wake_tick);

// The BIOS tick count, read when first asked for and then kept: a line or
// keyboard with nothing to read costs a clock reading only when one is
// needed.
class LazyTick {
 public:
  uint32_t Get() {
    if (!have_) {
      tick_ = ReadBiosClock().ticks;
      have_ = true;
    }
    return tick_;
  }

 private:
  bool have_ = false;
  uint32_t tick_ = 0;
};

}  // namespace vpc
