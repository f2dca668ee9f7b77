// TickTimer: waits in BIOS ticks, measured as ticks elapsed since Start so
// that the midnight restart of the count does not stall a wait.
#include "serial/tick_timer.h"

#include "support/keyboard.h"
#include "support/platform/platform.h"

void TickTimer::Start(int32_t ticks) {
  const uint32_t now = platform::BiosTickCount();
  StartCount = now;
  LastCount = now;
  Elapsed = 0;
  Deadline = ticks == 0 ? 0 : static_cast<int32_t>(now + static_cast<uint32_t>(ticks));
  Running = true;
}

bool TickTimer::Expired() {
  if (Deadline > 0) {
    if (Running) {
      const uint32_t now = platform::BiosTickCount();
      if (now >= LastCount) {
        Elapsed += now - LastCount;
      } else {
        // The count went back: the BIOS restarted it at midnight, so the
        // ticks up to the end of the day and those since the restart passed.
        const uint32_t before_midnight = LastCount < kTicksPerDay ? kTicksPerDay - LastCount : 0;
        Elapsed += before_midnight + now;
      }
      LastCount = now;
      const int32_t wanted = static_cast<int32_t>(static_cast<uint32_t>(Deadline) - StartCount);
      Running = static_cast<int32_t>(Elapsed) < wanted;
    }
  } else if (KeyWaiting()) {
    Running = ReadKey() != KeyEsc;
  }
  return !Running;
}

void TickTimer::Idle() const {
  platform::Idle(Deadline > 0 ? static_cast<uint32_t>(Deadline) : platform::kNoWakeTick);
}
