// The heap need of a program that does not say: none. In a file of its own,
// so that no use of it sees this value in place of the program's.
#include "support/platform/platform.h"

namespace platform {

[[gnu::weak]] extern const uint16_t ProgramHeapNeed = 0;

}  // namespace platform
