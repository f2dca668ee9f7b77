// The end of the process, made survivable for a fuzz run: the fuzz-only
// EndProcess jumps back into RunToEnd instead of ending the process, so one
// fuzz input may run the program to its Terminate and the next input still
// runs in the same process.
#pragma once

#include <setjmp.h>
#include <stddef.h>

namespace fuzz {

// Armed by RunToEnd while its body runs; EndProcess longjmps here with the
// exit code + 1, since setjmp's 0 means "armed".
extern jmp_buf process_end;
extern bool process_end_armed;

// Puts back what a previous input's Terminate changed: the exit slot, the
// pending exit code and the run-time error.
void ResetProcessState();

// Runs body; returns -1 when it came back, otherwise the exit code with which
// it ended the process. The jump passes over the body's frames, so they must
// hold nothing that needs destroying (the core's values do not).
template <typename Body>
int RunToEnd(Body body) {
  ResetProcessState();
  process_end_armed = true;
  const int jumped = setjmp(process_end);
  if (jumped == 0) body();
  process_end_armed = false;
  return jumped == 0 ? -1 : jumped - 1;
}

// An anonymous in-memory file, emptied on every call; the streams are put
// on it so that what the program wrote can be checked.
int CaptureHandle();
// Everything written to the capture handle since the last CaptureHandle.
void CapturedText(const char** data, size_t* size);

}  // namespace fuzz
