// Memory on Linux: the C heap, with the run-time library's answer when it
// is exhausted.
#include <stdlib.h>

#include "support/platform/platform.h"
#include "support/runtime.h"

namespace platform {

void* Allocate(uint16_t size) {
  // malloc(0) may give null, which would read as exhaustion.
  void* block = malloc(size != 0 ? size : 1);
  if (block == nullptr) return runtime::AllocationFailed(size);
  return block;
}

void Release(void* block, uint16_t) { free(block); }

}  // namespace platform
