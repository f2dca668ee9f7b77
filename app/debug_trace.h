// The trace of debug mode: every command sent and every line received,
// written to the error stream with a time stamp, bytes outside printable
// ASCII spelled out (<CR>, <LF>, <FF>, <00>).
#pragma once

#include "serial/port_trace.h"
#include "support/text_stream.h"

class DebugTrace final : public PortTrace {
 public:
  // Trace lines go to stream (the program passes StdErr).
  constexpr explicit DebugTrace(TextStream& stream) : stream_(stream) {}

  // "<time> <unit> > <bytes>"
  void Sent(TextView bytes) override;
  // "<time> <unit> < <bytes>", then " [time-out]" when the line ended so.
  void Received(TextView bytes, bool timed_out) override;
  // "<time> <unit> - <text>": what the platform found while setting the
  // port up (platform::TraceNoteSlot).
  void Note(TextView text) { WriteTraceLine('-', text, false); }

 private:
  void WriteTraceLine(char marker, TextView bytes, bool timed_out);

  TextStream& stream_;
};
