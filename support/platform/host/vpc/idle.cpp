// Idle on Linux: the virtual PC sleeps until the tick the wait ends at,
// or until data, a key or a signal comes, instead of waking at every tick.
#include "support/platform/host/vpc/machine.h"
#include "support/platform/platform.h"

namespace platform {

void Idle(uint32_t wake_tick) {
  vpc::Machine& m = vpc::TheMachine();
  m.Enter();
  m.Idle(wake_tick);
  m.Leave();
}

}  // namespace platform
