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
  // "<time> <unit> - <text>": what the run uses (its settings file, its
  // line) and what the platform found while setting the port up
  // (platform::TraceNoteSlot).
  void Note(TextView text) { WriteTraceLine('-', text, false); }
  // The same with text in two parts, for a lead and a name of up to 255
  // characters each.
  void Note(TextView lead, TextView name);

 private:
  void WriteTraceLine(char marker, TextView bytes, bool timed_out);
  // "<time> <unit> <marker> ", the start of every line. Inlined, so that
  // a build that never calls the two-part Note pays nothing for it.
  [[gnu::always_inline]] inline void WriteStart(char marker);
  [[gnu::always_inline]] inline void WriteBytes(TextView bytes);

  TextStream& stream_;
};
