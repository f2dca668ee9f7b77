// The program's output text streams: StdOut for every modem line, StdErr for
// error messages and the usage (redirectable by -E or ErrorFile), and the
// run-time library's Output (support/text_stream.h) for the time-out line.
#pragma once

#include "support/short_string.h"
#include "support/text_stream.h"

extern TextStream StdOut;
extern TextStream StdErr;

// Start-up: installs FlushStreamsAtExit in ExitSlot and a flush of all three
// streams in SleepSlot, opens StdOut on handle 1 and StdErr on handle 2, and
// reopens Output on handle 1.
void StandardStreamsInit();
// Closes the stream and opens it on the destination the name selects: empty
// for default_handle, STDOUT (any case) for handle 1, STDERR for handle 2,
// otherwise a file appended to (or created); default_handle when neither
// works, without a message.
void RedirectStream(TextStream& stream, const ShortString& name, platform::Handle default_handle);
// RedirectStream of StdErr with default handle 2.
void SetErrorFile(const ShortString& name);
// Closes Output and opens it on handle 1.
void ReopenOutput();
// Exit procedure: puts the kept ExitSlot back, flushes StdOut then StdErr.
void FlushStreamsAtExit();
