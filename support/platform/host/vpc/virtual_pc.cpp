// The virtual PC's lifecycle for the host's start and end, and the hooks of
// in-process tests.
#include "support/platform/host/vpc/virtual_pc.h"

#include <stdlib.h>

#include "support/platform/host/host.h"
#include "support/platform/host/retry.h"
#include "support/platform/host/vpc/machine.h"

namespace host {

namespace {

// A signal that interrupted a system call is acted on as at a platform call.
void ActOnSignal() {
  if (vpc::SignalRecorded()) vpc::TheMachine().Enter();
}

}  // namespace

void StartVirtualPc() {
  vpc::TheMachine().Start();
  SetSignalAction(ActOnSignal);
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

}  // namespace host
