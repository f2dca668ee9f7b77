// The codes of the run-time library's errors, for the run-time itself and
// for the platform code that raises them (an empty virtual slot, too
// little memory to start).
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

}  // namespace runtime
