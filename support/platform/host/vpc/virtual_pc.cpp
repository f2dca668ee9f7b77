// The virtual PC's lifecycle for the host's start and end, and the hooks of
// in-process tests.
#include "support/platform/host/vpc/virtual_pc.h"

#include <errno.h>
#include <stdlib.h>

#include "support/platform/host/host.h"
#include "support/platform/host/vpc/machine.h"

namespace host {

void StartVirtualPc() {
  vpc::TheMachine().Start();
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit(StopVirtualPc);
  }
}

void StopVirtualPc() { vpc::TheMachine().Stop(); }

void ResetVirtualPc() { vpc::TheMachine().Reset(); }

void AttachComLine(uint8_t com, int fd) {
  if (com >= 1 && com <= com::PORT_COUNT) vpc::TheMachine().Attach(com, fd);
}

void AttachKeyboard(int fd) { vpc::TheMachine().AttachKeyboard(fd); }

bool InterruptFlag() { return vpc::TheMachine().InterruptFlag(); }

void ActOnRecordedSignal() {
  if (!vpc::SignalRecorded()) return;
  const int saved = errno;
  vpc::TheMachine().Enter();
  errno = saved;
}

}  // namespace host
