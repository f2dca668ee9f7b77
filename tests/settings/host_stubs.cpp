// The virtual PC's part of the end of the process, which these tests leave
// out: nothing of the real system was changed, so nothing is restored.
#include "support/platform/host/host.h"

namespace host {
void StopVirtualPc() {}
}  // namespace host
