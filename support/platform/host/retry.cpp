// The signal action of retried system calls.
#include "support/platform/host/retry.h"

namespace host {

namespace {

// Null without the virtual PC (tests of the host's files alone).
void (*signal_action)() = nullptr;

}  // namespace

void SetSignalAction(void (*action)()) { signal_action = action; }

void ActOnRecordedSignal() {
  if (signal_action == nullptr) return;
  const int saved = errno;
  signal_action();
  errno = saved;
}

}  // namespace host
