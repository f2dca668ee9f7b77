// The run-time library: start-up, the end of the program and its run-time
// error report, the error texts and the allocation-failure policy.
#include "support/runtime.h"

#include "support/strings.h"
#include "support/text_stream.h"

namespace platform {

ExitProc ExitSlot = nullptr;
ExitProc SleepSlot = nullptr;
NoteProc TraceNoteSlot = nullptr;
uint16_t PendingExitCode = 0;
CodeAddress RunTimeErrorAddress = 0;

void ReportRunTimeError(uint16_t code) {
  ReportFailureReason(code);
  ShortString line("Runtime error ");
  line.Append(FormatDecimal(code, 0));
  const char* text = runtime::RunTimeErrorText(code);
  if (text != nullptr) {
    line.Append(": ");
    line.Append(text);
  }
  line.Append(TextLineEnd());
  // Nothing is left to report a failure of this write to.
  WriteFile(kStdErrHandle, line.Data(), line.Length());
}

void Terminate(uint8_t code) {
  if (RunTimeErrorAddress == 0) PendingExitCode = code;
  // A procedure may terminate again: that call carries on with this loop's
  // remaining work, since the slot was emptied before the procedure ran.
  while (ExitSlot != nullptr) {
    const ExitProc proc = ExitSlot;
    ExitSlot = nullptr;
    proc();
  }
  // No exit procedure is left to run on a second Terminate: a failure to
  // pass on Output's last text becomes this end's own run-time error.
  Output.SetOnError(TextStream::OnError::kRecord);
  Output.Close();
  if (Output.Failed() && RunTimeErrorAddress == 0) {
    PendingExitCode = runtime::kWriteError;
    RunTimeErrorAddress = 1;
  }
  if (RunTimeErrorAddress != 0) ReportRunTimeError(PendingExitCode);
  EndProcess(static_cast<uint8_t>(PendingExitCode));
}

void RunTimeError(uint16_t code) {
  PendingExitCode = code;
  CodeAddress where = static_cast<CodeAddress>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  // 0 means "no error pending", whatever the caller's address.
  RunTimeErrorAddress = where != 0 ? where : 1;
  Terminate(static_cast<uint8_t>(code));
}

}  // namespace platform

namespace runtime {

HeapErrorFunc HeapError = nullptr;

const char* RunTimeErrorText(uint16_t code) {
  switch (code) {
    case kReadError:
      return "disk read error";
    case kWriteError:
      return "disk write error";
    case kFileNotOpen:
      return "file not open";
    case kFileNotOpenForThat:
      return "file not open for this operation";
    case kHeapOverflow:
      return "out of memory";
    case kAbstractCall:
      return "pure virtual function called";
    default:
      return nullptr;
  }
}

void* Allocate(uint16_t size) {
  void* block = platform::Allocate(size);
  return block != nullptr ? block : AllocationFailed(size);
}

void* AllocationFailed(uint16_t size) {
  if (HeapError != nullptr && HeapError(size) == kReturnNull) return nullptr;
  platform::RunTimeError(kHeapOverflow);
}

}  // namespace runtime

void RuntimeStartup() {
  TextStream::FailureHook = platform::RunTimeError;
  Output.OpenOnHandle(platform::kStdOutHandle);
}
