// The last step of every way out on Linux.
#include <unistd.h>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"

// A build instrumented for profile-guided optimisation writes its profile
// from an exit handler, which _exit skips; elsewhere the name is not linked
// and stays null. (The same code in both stages, so the profile fits.)
extern "C" void __gcov_dump() __attribute__((weak));

namespace platform {

void EndProcess(uint8_t code) {
  host::StopVirtualPc();
  if (__gcov_dump != nullptr) __gcov_dump();
  // Terminate has already passed on every text of ours; nothing is left
  // for the C library's exit handlers to do.
  _exit(code);
}

}  // namespace platform
