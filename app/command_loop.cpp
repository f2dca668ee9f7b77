// The command loop and the classification of modem lines.
#include "app/command_loop.h"

#include "app/json_output.h"
#include "app/messages.h"
#include "app/standard_streams.h"
#include "app/visible_controls.h"
#include "support/platform/platform.h"
#include "support/text_stream.h"

namespace {

// The state of a run of the loop, the loop's own. In static storage: the
// outcome of a failure refers to its texts after the loop has returned, and
// the tiny model's stack is short.
struct LoopState {
  ShortString CurrentArgument;  // the command in flight
  ShortString ResponseLine;     // the modem line most recently read
  bool AllAnswered;             // no command has timed out so far
  bool AnyAnswered;             // some command has received a final result
  // Result mode: the first failing final result, and its command.
  ShortString FailedAnswer;
  ShortString FailedCommand;
};
LoopState loop;

// Ticks allowed per byte for the transmit buffer to drain.
constexpr uint8_t kSendFactor = 10;

// The escape to command mode must reach the modem without a line end.
constexpr const char* kEscapeSequence = "+++";

// A command that ends in one of these goes without CR LF: Ctrl-Z ends an
// SMS text after the modem's prompt, Esc abandons it.
constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;

struct FinalResult {
  const char* text;
  uint8_t number;
  bool prefix;                // the line need only begin with the text
  uint8_t result_mode_code;   // 0: a success
};

// Tried in this order; the first match decides.
constexpr FinalResult kFinalResults[] = {
    {"OK", 0, false, 0},
    {"CONNECT", 1, true, 0},
    {"NO CARRIER", 3, false, exit_code::kAnsweredNoCarrier},
    {"ERROR", 4, false, exit_code::kAnsweredError},
    {"NO DIAL TONE", 6, false, exit_code::kAnsweredNoDialTone},
    // V.250's own spelling.
    {"NO DIALTONE", 6, false, exit_code::kAnsweredNoDialTone},
    {"BUSY", 7, false, exit_code::kAnsweredBusy},
    {"NO ANSWER", 8, false, exit_code::kAnsweredNoAnswer},
    {"VOICE", 12, false, exit_code::kAnsweredVoice},
    // A GSM modem's ERROR with its reason, as a number or in words.
    {"+CME ERROR:", 4, true, exit_code::kAnsweredCmeError},
    {"+CMS ERROR:", 4, true, exit_code::kAnsweredCmsError},
};

const FinalResult* FindFinalResult(TextView line) {
  // Every line is classified: the first byte rules out most results at
  // once (no result is empty).
  if (line.Empty()) return nullptr;
  const char first = line[0];
  for (const FinalResult& result : kFinalResults) {
    if (first != result.text[0]) continue;
    if (result.prefix ? line.StartsWith(result.text) : line == result.text) return &result;
  }
  return nullptr;
}

bool SendCommand(SerialPort& port, const ShortString& command) {
  const uint8_t length = command.Length();
  const char last = command.Last();
  if (command == kEscapeSequence || last == kCtrlZ || last == kEsc) {
    return port.SendString(command, kSendFactor);
  }
  if (length >= 2 && last == 'Z' && command[static_cast<uint8_t>(length - 2)] == '^') {
    ShortString text(command.Data(), length - 1);
    text[static_cast<uint8_t>(length - 2)] = kCtrlZ;
    return port.SendString(text, kSendFactor);
  }
  return port.SendLine(command, kSendFactor);
}

// Where the lines of an answer go: echoed to StdOut (on a terminal, with
// visible set, control bytes shown visibly, elsewhere every byte as it
// came), or into the command's JSON object.
struct AnswerOutput {
  VisibleLine* visible;  // null: every byte as it came
  JsonAnswer* json;      // null: echoed

  // A line, or without its line end a piece of a long one. An echo waits
  // in the stream until its line end, so a device takes the line in one
  // write.
  void Line(const ShortString& text, bool line_end) const {
    if (json != nullptr) {
      json->Line(text, line_end);
      return;
    }
    if (visible != nullptr) {
      visible->Write(StdOut, text);
      if (line_end) visible->End(StdOut);
      return;
    }
    StdOut.WritePart(text.Data(), text.Length());
    if (line_end) StdOut.WriteLineEnd();
  }
};

// Reads lines until a final result or the SMS prompt (true) or a time-out
// (false). A line longer than a ShortString goes out whole, piece by
// piece, and is never a final result: no piece of it is one. The final
// result itself goes into a JSON object as its result, not as a line.
bool AwaitFinalResult(SerialPort& port, ShortString& ResponseLine, const AnswerOutput& output) {
  ResponseLine.Clear();
  bool long_line = false;
  for (;;) {
    port.ReadLine(ResponseLine);
    const bool final_result = !long_line && !port.LineContinues && !port.TimedOut &&
                              (port.PromptSeen || FindFinalResult(ResponseLine) != nullptr);
    if (!final_result || output.json == nullptr) output.Line(ResponseLine, !port.LineContinues);
    if (final_result) return true;
    if (port.TimedOut) return false;
    long_line = port.LineContinues;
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
  const FinalResult* result = FindFinalResult(line);
  return result != nullptr ? result->number : kNotFinalResult;
}

uint8_t ResultModeCode(TextView line) {
  const FinalResult* result = FindFinalResult(line);
  return result != nullptr ? result->result_mode_code : 0;
}

Outcome RunCommandLoop(SerialPort& port, CommandLine& commands, const LoopModes& modes) {
  loop.AllAnswered = true;
  loop.AnyAnswered = false;
  // Result mode: the first command the modem answered with a failure.
  Outcome failure;
  JsonAnswer json(StdOut);
  // A terminal's lines, the pieces of each long one judged as one.
  VisibleLine terminal_line;
  const bool on_terminal = platform::kMayShowControlsVisibly && platform::ShowsControlsVisibly(StdOut.Handle());
  const AnswerOutput output = {on_terminal ? &terminal_line : nullptr,
                               platform::kGnuOptions && modes.JsonOutput ? &json : nullptr};
  uint32_t sent_at = 0;
  for (loop.CurrentArgument = commands.NextArgument(); !loop.CurrentArgument.Empty();
       loop.CurrentArgument = commands.NextArgument()) {
    if (output.json != nullptr) sent_at = platform::RunClock();
    if (!SendCommand(port, loop.CurrentArgument)) {
      return Outcome::Error(exit_code::kModemNotReceiving, message::kModemNotReceiving);
    }
    if (output.json != nullptr) json.Begin(loop.CurrentArgument);
    const bool answered = AwaitFinalResult(port, loop.ResponseLine, output);
    const uint8_t code = answered && modes.ResultMode ? ResultModeCode(loop.ResponseLine) : 0;
    if (output.json != nullptr) {
      const char* word = !answered ? "timeout" : code != 0 ? "failed" : "answered";
      const TextView result = loop.ResponseLine;
      json.End(answered ? &result : nullptr, word, platform::RunClock() - sent_at);
    }
    if (answered) {
      loop.AnyAnswered = true;
      if (code == 0) continue;
      if (!failure.EndsRun()) {
        loop.FailedAnswer = loop.ResponseLine;
        loop.FailedCommand = loop.CurrentArgument;
        failure = Outcome::Ending(Outcome::Kind::kModemAnswered, code);
        failure.detail = loop.FailedAnswer;
        failure.command = loop.FailedCommand;
      }
      if (!modes.ContinueMode) return failure;
      continue;
    }
    if (output.json == nullptr) ReportTimeout(loop.CurrentArgument);
    loop.AllAnswered = false;
    if (!modes.ContinueMode) {
      return Outcome::Error(exit_code::kTimedOut, message::kAbortedAfterTimeout);
    }
  }
  if (loop.AllAnswered) {
    return failure.EndsRun() ? failure : Outcome::Ending(Outcome::Kind::kQuiet, exit_code::kSuccess);
  }
  if (loop.AnyAnswered) return Outcome::Error(exit_code::kTimedOut, message::kSomeTimedOut);
  return Outcome::Error(exit_code::kAllTimedOut, message::kAllTimedOut);
}
