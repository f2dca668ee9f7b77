// Memory on Linux: the C heap.
#include <stdlib.h>

#include "support/platform/platform.h"

namespace platform {

void* Allocate(uint16_t size) {
  // malloc(0) may give null, which would read as exhaustion.
  return malloc(size != 0 ? size : 1);
}

void Release(void* block, uint16_t) { free(block); }

}  // namespace platform
