// Idle on Linux: the virtual PC already blocks in poll() when the program
// reads the tick count or the keyboard with nothing pending, so a wait costs
// no CPU without it. This is the seam where the virtual PC may later sleep
// until wake_tick instead of waking at every tick.
#include "support/platform/platform.h"

namespace platform {

void Idle(uint32_t /*wake_tick*/) {}

}  // namespace platform
