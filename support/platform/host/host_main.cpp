// The Linux program entry: hands the arguments to the platform, brings up
// the virtual PC and runs the portable program, which never returns.
#include "support/platform/host/host.h"
#include "support/platform/platform.h"

int main(int argc, char** argv) {
  host::SetArguments(argc, argv);
  host::StartVirtualPc();
  ProgramMain();
}
