// Error lines, messages and the usage text.
#include "app/messages.h"

#include "app/json_output.h"
#include "app/standard_streams.h"
#include "support/platform/platform.h"
#include "support/strings.h"

namespace {

// A piece of a usage line: a literal text or a run of box-drawing
// characters.
struct UsagePiece {
  // A non-null text decides the kind of the piece, and box_count is then not looked at. With a
  // null text the count is the length of the run, and a count of 0 marks the end of the line.
  const char* text;
  uint8_t box_count;
};

constexpr UsagePiece Text(const char* text) { return {text, 0}; }
// The counts are chosen with the texts between them to make the frame 79 columns wide: 14 + 51 +
// 14 in the DOS heading, 13 + 53 + 13 in the Linux one, 1 + 6 + 43 + 28 + 1 in both last lines. A
// change to one of those texts needs its counts changed too.
constexpr UsagePiece Box(uint8_t count) { return {nullptr, count}; }
constexpr UsagePiece kEnd = {nullptr, 0};

// The closing frame line of each table fills all five places and so has no kEnd; there the array's
// own length ends the line. A line with more pieces needs a larger value here.
constexpr uint8_t kMaxPiecesPerLine = 5;
// Places a table entry leaves out are zero-initialized, which makes them equal to kEnd.
struct UsageLine {
  UsagePiece pieces[kMaxPiecesPerLine];
};

// The DOS program's usage. The blanks at the ends of the lines
// "-I<irq>...", "first. See..." and "and a response..." belong to the text.
constexpr UsageLine kDosUsage[] = {
    {{kEnd}},
    {{Box(14), Text("[ TelProbe - DOS commandline modem communications ]"), Box(14), kEnd}},
    {{Text("Usage:"), kEnd}},
    {{Text("    TELPROBE [Switches] [Modem Commands]"), kEnd}},
    {{kEnd}},
    {{Text("Switches:"), kEnd}},
    {{Text("   -P<port>, eg -P1 for COM1         -B<baudrate>, eg -B19200 for 19200 baud"), kEnd}},
    {{Text("   -I<irq>,  eg -I5 for IRQ5         -A<addr>,     eg -A$3E8 for port $3E8  "), kEnd}},
    {{Text("   -T<secs>, eg -T2 for RxTimeout"), kEnd}},
    {{Text("   -E<File>, eg -Estdout for STDOUT, -Etelprobe.err for 'TELPROBE.ERR'"), kEnd}},
    {{Text("   -C[-] Continue mode on/[off]"), kEnd}},
    {{Text("   -W = Write settings to .INI"), kEnd}},
    {{kEnd}},
    {{Text(" If TELPROBE.INI is found in the same directory as TELPROBE.EXE then it is read"), kEnd}},
    {{Text(" first. See TELPROBE.TXT for full details of switches and .ini file format. "), kEnd}},
    {{kEnd}},
    {{Text("Modem Commands:"), kEnd}},
    {{Text("  One or more commands to be sent to the modem. Each is sent on its own,"), kEnd}},
    {{Text("  and a response awaited before the next sent. Unless the command is +++ "), kEnd}},
    {{Text("  it will be terminated by <CR><LF> automatically. Commands which include"), kEnd}},
    {{Text("  spaces must be inside quotes (\"\")."), kEnd}},
    {{Box(1), Text("[v2.2]"), Box(43), Text("[ TelProbe modem tool 2026 ]"), Box(1)}},
};

// Linux's usage, in the same frame: the program's Linux name, file names
// in the case Linux keeps, the switches and GNU options only Linux has,
// and the manual page for where the settings file and the ports are.
constexpr UsageLine kLinuxUsage[] = {
    {{kEnd}},
    {{Box(13), Text("[ TelProbe - Linux commandline modem communications ]"), Box(13), kEnd}},
    {{Text("Usage:"), kEnd}},
    {{Text("    telprobe [switches] [modem commands]"), kEnd}},
    {{kEnd}},
    {{Text("Switches:"), kEnd}},
    {{Text("   -P<port>, eg -P1 for COM1         -B<baudrate>, eg -B19200 for 19200 baud"), kEnd}},
    {{Text("   -I<irq>,  eg -I5 for IRQ5         -A<addr>,     eg '-A$3E8' for port $3E8"), kEnd}},
    {{Text("   -T<secs>, eg -T2 for RxTimeout"), kEnd}},
    {{Text("   -E<file>, eg -Estdout for standard output, -Etelprobe.err for telprobe.err"), kEnd}},
    {{Text("   -C[-] Continue mode on/[off]: after a time-out go on with the next command"), kEnd}},
    {{Text("   -D[-] Debug mode on/[off]: trace the files, the device and the line's bytes"), kEnd}},
    {{Text("   -R[-] Result mode on/[off]: ERROR, BUSY, ... end the run with codes 50 to 57"), kEnd}},
    {{Text("   -W = Write settings to TELPROBE.INI"), kEnd}},
    {{Text("   --wait=<secs> wait up to secs (0-3600) for a missing or busy line"), kEnd}},
    {{Text("   --rtscts      RTS/CTS hardware flow control on the device"), kEnd}},
    {{Text("   --json        one JSON object per command on standard output"), kEnd}},
    {{Text("   --help, '-?'  this text                   --version  the program's version"), kEnd}},
    {{kEnd}},
    {{Text(" The ports COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3, or the devices,"), kEnd}},
    {{Text(" tcp:HOST:PORT or rfc2217:HOST:PORT lines that TELPROBE_COM1 to _COM4 name."), kEnd}},
    {{Text(" See 'man telprobe' for switches, ports and where TELPROBE.INI is looked for."), kEnd}},
    {{kEnd}},
    {{Text("Modem Commands:"), kEnd}},
    {{Text("  One or more commands to be sent to the modem. Each is sent on its own,"), kEnd}},
    {{Text("  and a response awaited before the next sent. Unless the command is +++"), kEnd}},
    {{Text("  or ends in ^Z, Ctrl-Z or Esc, it will be terminated by <CR><LF>. Each"), kEnd}},
    {{Text("  argument is one command, blanks and quotes included: quote it for the"), kEnd}},
    {{Text("  shell ('ATDT 555 1234', 'Hello^Z' to end an SMS text)."), kEnd}},
    {{Box(1), Text("[v2.2]"), Box(43), Text("[ TelProbe modem tool 2026 ]"), Box(1)}},
};

void WriteUsagePiece(TextStream& stream, const UsagePiece& piece) {
  if (piece.text != nullptr) {
    stream.Write(piece.text);
    return;
  }
  // One character on screen, but one or three bytes depending on the host.
  const char* box = platform::BoxHorizontalLine();
  // The box character is a string, not a char, since it may take several bytes; box_count
  // therefore counts columns, not bytes.
  for (uint8_t i = 0; i < piece.box_count; ++i) stream.Write(box);
}

// The table is taken by reference to an array, so its number of lines comes from its type and
// lines can be added to either table without a count to maintain.
template <size_t kLines>
void WriteUsageLines(TextStream& stream, const UsageLine (&lines)[kLines]) {
  for (const UsageLine& line : lines) {
    for (const UsagePiece& piece : line.pieces) {
      // Leaves only the loop over the pieces, so the line end below is still written: an entry
      // holding just kEnd gives an empty line.
      if (piece.text == nullptr && piece.box_count == 0) break;
      WriteUsagePiece(stream, piece);
    }
    stream.WriteLineEnd();
  }
}

// The platform's usage only: the other table is in no image.
void WriteUsage(TextStream& stream) {
  if (platform::kLinuxUsage) {
    WriteUsageLines(stream, kLinuxUsage);
  } else {
    WriteUsageLines(stream, kDosUsage);
  }
}

// "Err <code>: ", the start of every error line.
void WriteErrorStart(uint8_t code) {
  // No line end here: the caller adds the text and ends the line. Code 30 gives "Err 30: ".
  StdErr.Write("Err ");
  StdErr.Write(FormatDecimal(code, 0));
  StdErr.Write(": ");
}

TP_NORETURN void FinishMessage(uint8_t code, bool with_usage) {
  // ShowUsageAndExit ends the program itself with the same code, so the line below is reached only
  // without the usage.
  if (with_usage) ShowUsageAndExit(code);
  platform::Terminate(code);
}

// The JSON form of an outcome's message, for a destination that is
// standard output: the line only, without the usage.
TP_NORETURN void EndRunInJson(const Outcome& outcome) {
  // WriteJsonMessage reads exactly five pieces, hence the empty ones as filling.
  const TextView plain[5] = {outcome.text, outcome.detail, "", "", ""};
  // The last piece closes the quotation around the command. It is escaped like the rest of the
  // message, so it does not end the JSON string.
  const TextView modem[5] = {message::kModemAnswered, outcome.detail, message::kAnsweredTo,
                             outcome.command, "\""};
  const bool modem_answered = outcome.kind == Outcome::Kind::kModemAnswered;
  // Code 0 makes WriteJsonMessage leave out the "error" member, which a plain message should not
  // carry; the program still ends with the outcome's own code below.
  WriteJsonMessage(StdErr, outcome.kind == Outcome::Kind::kMessage ? 0 : outcome.code,
                   modem_answered ? modem : plain);
  platform::Terminate(outcome.code);
}

}  // namespace

// Turns the outcome of a run into its output and the exit code; no path returns to the caller. The
// JSON form is tried first, and every other case is plain text chosen by the outcome's kind.
TP_NORETURN void EndRun(const Outcome& outcome, bool json) {
  // The kinds that have a message line to put into an object. Usage, help and version stay plain
  // text even with json set, and the quiet kinds write nothing.
  const bool said = outcome.kind == Outcome::Kind::kError || outcome.kind == Outcome::Kind::kMessage ||
                    outcome.kind == Outcome::Kind::kModemAnswered;
  // An object is written only when the error stream shares handle 1 with the JSON answers, where a
  // plain line would break up the JSON. An error stream that goes elsewhere keeps its plain lines.
  if (platform::kGnuOptions && json && said && StdErr.Handle() == platform::kStdOutHandle) {
    EndRunInJson(outcome);
  }
  // Joins text and detail for kError and kMessage, bounded by what a ShortString holds. The
  // modem's answer does not use this line, as its parts together may be longer.
  ShortString line(outcome.text);
  AppendBounded(line, outcome.detail);
  switch (outcome.kind) {
    case Outcome::Kind::kError:
      // The calls in this case and the next four do not return, so none of them needs a break.
      ExitWithError(outcome.code, line, outcome.with_usage);
    case Outcome::Kind::kMessage:
      ExitWithMessage(outcome.code, line, outcome.with_usage);
    case Outcome::Kind::kUsage:
      ShowUsageAndExit(outcome.code);
    case Outcome::Kind::kHelp:
      ShowHelpAndExit();
    case Outcome::Kind::kVersion:
      ShowVersionAndExit();
    case Outcome::Kind::kModemAnswered: {
      // Written in pieces: answer and command may fill 255 characters each.
      WriteErrorStart(outcome.code);
      const TextView pieces[] = {message::kModemAnswered, outcome.detail, message::kAnsweredTo,
                                 outcome.command};
      for (const TextView piece : pieces) StdErr.Write(piece);
      // Closes the quotation around the command and ends the line begun by WriteErrorStart.
      StdErr.WriteLine("\"");
      break;
    }
    // Nothing to say: the program just ends with the code, as after a run in which every command
    // was answered.
    case Outcome::Kind::kGoOn:
    case Outcome::Kind::kQuiet:
      break;
  }
  platform::Terminate(outcome.code);
}

// The usage, when asked for, follows the error line on the same stream, and the exit code stays
// that of the error.
TP_NORETURN void ExitWithError(uint8_t code, TextView text, bool with_usage) {
  WriteErrorStart(code);
  StdErr.WriteLine(text);
  FinishMessage(code, with_usage);
}

// Unlike ExitWithError, the line has no "Err <code>: " in front, so the code shows only as the
// program's exit code.
TP_NORETURN void ExitWithMessage(uint8_t code, TextView text, bool with_usage) {
  StdErr.WriteLine(text);
  FinishMessage(code, with_usage);
}

// Here the usage accompanies a problem or an empty call, so it goes to the error stream and the
// caller chooses the code.
TP_NORETURN void ShowUsageAndExit(uint8_t code) {
  WriteUsage(StdErr);
  platform::Terminate(code);
}

// Help that was asked for is the program's regular output: the same text as the usage, but on
// StdOut and with the success code, so it can be piped.
TP_NORETURN void ShowHelpAndExit() {
  WriteUsage(StdOut);
  platform::Terminate(exit_code::kSuccess);
}

TP_NORETURN void ShowVersionAndExit() {
  StdOut.WriteLine(platform::VersionLine());
  platform::Terminate(exit_code::kSuccess);
}
