// Debug trace lines.
#include "app/debug_trace.h"

#include "support/platform/platform.h"
#include "support/strings.h"

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

// One byte as it appears in a trace line.
void WriteTraceByte(TextStream& stream, uint8_t byte) {
  // Both bounds are printable themselves, so a blank and '~' go out as they are, while 7Fh and
  // every byte from 80h up take the bracketed form.
  if (byte >= kFirstPrintable && byte <= kLastPrintable) {
    stream.WriteChar(static_cast<char>(byte));
    return;
  }
  stream.WriteChar('<');
  if (byte == '\r') {
    stream.Write("CR");
  } else if (byte == '\n') {
    stream.Write("LF");
  } else {
    // Two hex digits, so a zero byte comes out as <00>.
    stream.Write(FormatHex(byte, 2));
  }
  stream.WriteChar('>');
}

}  // namespace

void DebugTrace::Sent(TextView bytes) { WriteTraceLine('>', bytes, false); }

void DebugTrace::Received(TextView bytes, bool timed_out) {
  WriteTraceLine('<', bytes, timed_out);
}

void DebugTrace::WriteTraceLine(char marker, TextView bytes, bool timed_out) {
  stream_.Write(FormatDecimal(static_cast<int32_t>(platform::RunClock()), 0));
  stream_.WriteChar(' ');
  stream_.Write(platform::RunClockUnit());
  stream_.WriteChar(' ');
  stream_.WriteChar(marker);
  stream_.WriteChar(' ');
  for (uint8_t i = 0; i < bytes.Length(); ++i) WriteTraceByte(stream_, bytes.ByteAt(i));
  // The bytes that came before the time-out are already written, so a wait that brought nothing
  // gives a line with just the stamp, the marker and this note.
  if (timed_out) stream_.Write(" [time-out]");
  stream_.WriteLineEnd();
}
