// The command loop and the classification of modem lines.
#include "app/command_loop.h"

#include "app/messages.h"
#include "app/standard_streams.h"
#include "app/visible_controls.h"
#include "support/platform/platform.h"
#include "support/text_stream.h"

namespace {

// One run of the loop.
struct LoopState {
  ShortString CurrentArgument;  // the command in flight
  ShortString ResponseLine;     // the modem line most recently read
  bool AllAnswered = true;      // no command has timed out so far
  bool AnyAnswered = false;     // some command has received a final result
};

// Ticks allowed per byte for the transmit buffer to drain.
constexpr uint8_t kSendFactor = 10;

// The escape to command mode must reach the modem without a line end.
constexpr const char* kEscapeSequence = "+++";

struct FinalResult {
  const char* text;
  uint8_t number;
  bool prefix;  // the line need only begin with the text
};

// Tried in this order; the first match decides.
constexpr FinalResult kFinalResults[] = {
    {"OK", 0, false},        {"CONNECT", 1, true},   {"NO CARRIER", 3, false},
    {"ERROR", 4, false},     {"NO DIAL TONE", 6, false}, {"BUSY", 7, false},
    {"NO ANSWER", 8, false}, {"VOICE", 12, false},
    // A GSM modem's ERROR with its reason, as a number or in words.
    {"+CME ERROR:", 4, true}, {"+CMS ERROR:", 4, true},
};

bool SendCommand(SerialPort& port, const ShortString& command) {
  if (command == kEscapeSequence) return port.SendString(command, kSendFactor);
  return port.SendLine(command, kSendFactor);
}

// Echoes a line, or without its line end a piece of a long one; on a
// terminal control bytes are shown visibly, elsewhere every byte passes.
// The text waits in the stream until its line end, so a device takes the
// line in one write.
void Echo(const ShortString& text, bool line_end, bool visible) {
  if (visible) {
    WriteVisibly(StdOut, text);
  } else {
    StdOut.WritePart(text.Data(), text.Length());
  }
  if (line_end) StdOut.WriteLineEnd();
}

// Reads and echoes lines until a final result (true) or a time-out (false).
// A line longer than a ShortString goes out whole, piece by piece, and is
// never a final result: no piece of it is one.
bool AwaitFinalResult(SerialPort& port, ShortString& ResponseLine, bool visible) {
  ResponseLine.Clear();
  bool long_line = false;
  for (;;) {
    port.ReadLine(ResponseLine);
    Echo(ResponseLine, !port.LineContinues, visible);
    if (port.LineContinues) {
      long_line = true;
      continue;
    }
    if (port.TimedOut) return false;
    if (!long_line && ClassifyResponse(ResponseLine) != kNotFinalResult) return true;
    long_line = false;
  }
}

// StdOut and Output share handle 1 with a buffer each; flushing around the
// line keeps it between the modem lines it belongs to when handle 1 is a
// file. Written in pieces, so a long command is not cut.
void ReportTimeout(const ShortString& command) {
  StdOut.Flush();
  Output.Write("*** Modem didn't respond to \"");
  Output.Write(command);
  Output.Write("\" ***");
  Output.WriteLineEnd();
  Output.Flush();
}

}  // namespace

uint8_t ClassifyResponse(TextView line) {
  // Every line is classified: the first byte rules out most results at
  // once (no result is empty).
  if (line.Empty()) return kNotFinalResult;
  const char first = line[0];
  for (const FinalResult& result : kFinalResults) {
    if (first != result.text[0]) continue;
    if (result.prefix ? line.StartsWith(result.text) : line == result.text) return result.number;
  }
  return kNotFinalResult;
}

Outcome RunCommandLoop(SerialPort& port, CommandLine& commands, const LoopModes& modes) {
  LoopState loop;
  const bool visible = platform::ShowsControlsVisibly(StdOut.Handle());
  for (loop.CurrentArgument = commands.NextArgument(); !loop.CurrentArgument.Empty();
       loop.CurrentArgument = commands.NextArgument()) {
    if (!SendCommand(port, loop.CurrentArgument)) {
      return Outcome::Error(exit_code::kModemNotReceiving, message::kModemNotReceiving);
    }
    if (AwaitFinalResult(port, loop.ResponseLine, visible)) {
      loop.AnyAnswered = true;
      continue;
    }
    ReportTimeout(loop.CurrentArgument);
    loop.AllAnswered = false;
    if (!modes.ContinueMode) {
      return Outcome::Error(exit_code::kTimedOut, message::kAbortedAfterTimeout);
    }
  }
  if (loop.AllAnswered) return Outcome::Ending(Outcome::Kind::kQuiet, exit_code::kSuccess);
  if (loop.AnyAnswered) return Outcome::Error(exit_code::kTimedOut, message::kSomeTimedOut);
  return Outcome::Error(exit_code::kAllTimedOut, message::kAllTimedOut);
}
