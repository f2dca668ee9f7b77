// The run-time library's own services: its start-up, the codes and texts of
// its run-time errors, and the answer to an exhausted allocator. The program
// end itself (Terminate, RunTimeError) is declared in platform.h.
//
// Run-time errors end the program with the code as exit code; Terminate
// reports them on handle 2 as one line, "Runtime error N: TEXT":
//   100  disk read error                   a read from a file failed
//   101  disk write error                  a write, flush or close failed
//                                          (a full disk, a closed pipe)
//   102  file not open                     a write to a stream that is closed
//   103  file not open for this operation  a file used against its access
//   203  out of memory                     an allocation failed and HeapError
//                                          did not ask for a null result
//   211  pure virtual function called      an object's table slot left empty
// Any other code is reported as "Runtime error N".
#pragma once

#include "support/types.h"

namespace runtime {

constexpr uint16_t kReadError = 100;
constexpr uint16_t kWriteError = 101;
constexpr uint16_t kFileNotOpen = 102;
constexpr uint16_t kFileNotOpenForThat = 103;
constexpr uint16_t kHeapOverflow = 203;
constexpr uint16_t kAbstractCall = 211;

// The text of a run-time error code; null for a code without one.
const char* RunTimeErrorText(uint16_t code);

// What an allocator does when memory is exhausted: asks platform::HeapError
// (when one is installed); returns null when it answers 1, otherwise ends the
// program with run-time error 203. Never returns a block.
void* AllocationFailed(uint16_t size);

}  // namespace runtime

// Start-up step 1, the run-time library's own: opens Output on handle 1.
void RuntimeStartup();
