// The last step of every way out on Linux.
#include <unistd.h>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"

namespace platform {

void EndProcess(uint8_t code) {
  host::StopVirtualPc();
  // Terminate has already passed on every text of ours; nothing is left
  // for the C library's exit handlers to do.
  _exit(code);
}

}  // namespace platform
