// The virtual PC's part of the end of the process, for tests that do not
// bring it up (they run on the recording platform or need no hardware at
// all): nothing of the real system was changed, so nothing is restored.
#include "support/platform/host/host.h"

namespace host {
void StopVirtualPc() {}
}  // namespace host
