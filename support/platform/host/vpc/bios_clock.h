// The BIOS tick count from the real clock: ticks since local midnight at
// 1193180 / 65536 a second (the PIT's rate over a 16-bit count), 1573040
// ticks a day, restarting at 0 at midnight.
#pragma once

#include <stdint.h>

namespace vpc {

struct TickReading {
  uint32_t ticks;
  int64_t ns_to_next;  // until the next tick begins
};

TickReading ReadBiosClock();

}  // namespace vpc
