// The run-time library, portable and above the platform: its start-up, the
// end of the program (Terminate and RunTimeError, declared in platform.h
// because the platform ends the program too, on a signal or Ctrl-Break),
// the report of a run-time error, and the allocation-failure policy over
// the platform's allocator.
#pragma once

#include "support/platform/platform.h"
#include "support/runtime_errors.h"
#include "support/types.h"

namespace runtime {

// The text of a run-time error code; null for a code without one.
const char* RunTimeErrorText(uint16_t code);

// Asked when an allocation finds memory exhausted; kReturnNull makes the
// allocation return null, any other answer ends the program.
using HeapErrorFunc = int (*)(uint16_t size);
extern HeapErrorFunc HeapError;
constexpr int kReturnNull = 1;

// Allocates size bytes from the platform. When memory is exhausted, returns
// AllocationFailed(size): null, or the program ends.
void* Allocate(uint16_t size);
// Releases a block of size bytes obtained from Allocate; null is ignored.
inline void Release(void* block, uint16_t size) { platform::Release(block, size); }

// What an allocation does when memory is exhausted: asks HeapError (when
// one is installed); returns null when it answers kReturnNull, otherwise
// ends the program with run-time error 203. Never returns a block.
void* AllocationFailed(uint16_t size);

}  // namespace runtime

// Start-up step 1, the run-time library's own: makes RunTimeError the text
// streams' failure hook and opens Output on handle 1.
void RuntimeStartup();
