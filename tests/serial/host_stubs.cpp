// The host's program services end the process through the virtual PC's
// shut-down; these tests run on the recording platform, which has nothing
// to restore.
#include "support/platform/host/host.h"

void host::StopVirtualPc() {}
