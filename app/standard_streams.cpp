// The program's output text streams and the choice of the error destination.
#include "app/standard_streams.h"

#include "support/platform/platform.h"
#include "support/strings.h"

TextStream StdOut;
TextStream StdErr;

namespace {

platform::ExitProc kept_exit_proc = nullptr;

// Lines held for a file or a pipe go out before the program waits for more.
void FlushStreamsBeforeSleep() {
  StdOut.Flush();
  StdErr.Flush();
  Output.Flush();
}

}  // namespace

void StandardStreamsInit() {
  kept_exit_proc = platform::ExitSlot;
  platform::ExitSlot = FlushStreamsAtExit;
  platform::SleepSlot = FlushStreamsBeforeSleep;
  StdOut.OpenOnHandle(platform::kStdOutHandle);
  StdErr.OpenOnHandle(platform::kStdErrHandle);
  // Buffered both, yet in order where they meet (a terminal, 2>&1).
  StdOut.SetFlushFirst(&StdErr);
  StdErr.SetFlushFirst(&StdOut);
  ReopenOutput();
}

void RedirectStream(TextStream& stream, const ShortString& name, platform::Handle default_handle) {
  stream.Close();
  if (name.Empty()) {
    stream.OpenOnHandle(default_handle);
    return;
  }
  ShortString upper(name);
  UpperCaseInPlace(upper);
  if (upper == "STDOUT") {
    stream.OpenOnHandle(platform::kStdOutHandle);
    return;
  }
  if (upper == "STDERR") {
    stream.OpenOnHandle(platform::kStdErrHandle);
    return;
  }
  // Where file names are case-sensitive, upper-casing would name another file.
  const ShortString& file = platform::FileNamesIgnoreCase() ? upper : name;
  if (stream.OpenAppend(file)) return;
  stream.OpenOnHandle(default_handle);
}

void SetErrorFile(const ShortString& name) { RedirectStream(StdErr, name, platform::kStdErrHandle); }

void ReopenOutput() {
  Output.Close();
  Output.OpenOnHandle(platform::kStdOutHandle);
  Output.SetFlushFirst(&StdErr);
}

void FlushStreamsAtExit() {
  platform::ExitSlot = kept_exit_proc;
  StdOut.Flush();
  StdErr.Flush();
}
