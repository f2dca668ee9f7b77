// Defaults, switches and port defaults of the settings record.
#include "app/settings.h"

#include "app/messages.h"
#include "app/outcome.h"
#include "serial/uart_port.h"
#include "support/hw/com_ports.h"
#include "support/platform/platform.h"
#include "support/strings.h"

namespace {

constexpr int32_t kDefaultBaudRate = 9600;
constexpr uint8_t kDefaultComPort = 1;
constexpr uint8_t kDefaultRxTimeout = 4;

// "-P" and "/P": the switch character and the letter come first.
constexpr uint8_t kValueStart = 2;

// Deletes the one ":" or "=" that may stand between letter and value.
void DropValueSeparator(ShortString& text) {
  constexpr uint8_t kSeparatorIndex = 2;
  // A bare "-C" has no character at index 2 and stays as it is.
  if (text.Length() <= kSeparatorIndex) return;
  const char c = text[kSeparatorIndex];
  if (c != ':' && c != '=') return;
  // Closes the gap by moving the rest one place left, after which the doubled last character is
  // dropped: "-P:1" becomes "-P11", then "-P1". Only one separator goes; a second one stays in the
  // value.
  for (uint8_t i = kSeparatorIndex; i + 1 < text.Length(); ++i) text[i] = text[i + 1];
  text.RemoveLast();
}

// text without its first count characters.
ShortString DropFirst(const ShortString& text, uint8_t count) {
  // Also keeps the subtraction below from going negative when the text is shorter than count.
  if (text.Length() <= count) return ShortString();
  return ShortString(text.Data() + count, text.Length() - count);
}

// The error of each switch letter whose value may be refused.
struct SwitchRefusal {
  char letter;
  uint8_t code;
  const char* text;
};
constexpr SwitchRefusal kRefusals[] = {
    {'A', exit_code::kInvalidPortAddress, message::kInvalidPortAddress},
    {'B', exit_code::kInvalidBaudRate, message::kInvalidBaudRate},
    {'C', exit_code::kInvalidBoolean, message::kInvalidContinue},
    {'D', exit_code::kInvalidBoolean, message::kInvalidDebug},
    {'I', exit_code::kInvalidIrq, message::kInvalidIrq},
    {'P', exit_code::kInvalidComPort, message::kInvalidComPort},
    {'R', exit_code::kInvalidResult, message::kInvalidResult},
    {'T', exit_code::kInvalidRxTimeout, message::kInvalidRxTimeout},
};

// The refusal of argument, whose letter is given (an unknown one is an
// invalid switch): its fixed text followed by the argument as typed, with
// the usage.
Outcome SwitchError(char letter, TextView argument) {
  Outcome outcome = Outcome::Error(exit_code::kInvalidSwitch, message::kInvalidSwitch, true);
  for (const SwitchRefusal& refusal : kRefusals) {
    if (refusal.letter != letter) continue;
    outcome.code = refusal.code;
    outcome.text = refusal.text;
  }
  outcome.detail = argument;
  return outcome;
}

// The value of a numeric switch; false when it does not convert.
bool NumberOf(const ShortString& value, int32_t& number) {
  number = ParseNumber(value);
  return ConversionOk();
}

// A bare -C, -D or -R switches the mode on; otherwise a boolean word. False,
// with mode unchanged, when the word is none.
bool ModeOf(const ShortString& value, bool& mode) {
  const bool word = value.Empty() || ParseBool(value);
  if (!value.Empty() && !ConversionOk()) return false;
  mode = word;
  return true;
}

// -P: an optional "COM", then one digit; whatever follows is ignored.
bool ComPortOf(const ShortString& value, int32_t& number) {
  constexpr const char* kPrefix = "COM";
  constexpr uint8_t kPrefixLength = 3;
  const ShortString digits = value.StartsWith(kPrefix) ? DropFirst(value, kPrefixLength) : value;
  return !digits.Empty() && NumberOf(ShortString(digits.Data(), 1), number);
}

// A DOS file name is stored upper-cased; elsewhere upper-casing would name
// another file, so only the words STDOUT and STDERR are.
ShortString ErrorFileValue(const ShortString& typed_value, const ShortString& upper_value) {
  ShortString name = typed_value;
  if (platform::FileNamesIgnoreCase() || upper_value == "STDOUT" || upper_value == "STDERR") {
    name = upper_value;
  }
  // Cut to the same limit LoadSettings passes when it reads the name from the settings file.
  name.CutTo(ErrorFileMaxLength());
  return name;
}

// The settings file keeps the name on one line, "ErrorFile = " and the
// name, which its reader takes up to 255 characters and a line end ends:
// a longer name would come back cut, and a CR, LF or 1Ah (the end of the
// file) would break the file. Refused where it enters, so that -W saves
// only what the next run reads back. Null when the name is kept, else the
// reason's text.
const char* UnkeepableErrorFile(const ShortString& name) {
  constexpr char kErrorFileLinePrefix[] = "ErrorFile = ";
  static_assert(ShortString::kMaxLength - (sizeof kErrorFileLinePrefix - 1) == message::kMaxErrorFileSaved,
                "the message's limit is the settings file's");
  constexpr char kEndOfText = 0x1A;
  if (name.Length() > message::kMaxErrorFileSaved) return message::kErrorFileTooLong;
  for (uint8_t i = 0; i < name.Length(); ++i) {
    const char c = name[i];
    if (c == '\r' || c == '\n' || c == kEndOfText) return message::kErrorFileUnkeepable;
  }
  return nullptr;
}

// The number and reason of ErrorFileRefusal's message; its outcome views
// them after the call.
ShortString refusal_detail;

// "telprobe: argument N" and the reason.
Outcome ErrorFileRefusal(const char* reason, uint16_t number) {
  Outcome refused;
  refused.kind = Outcome::Kind::kMessage;
  refused.code = exit_code::kArgumentRefused;
  refused.text = message::kArgumentRefused;
  refusal_detail = FormatDecimal(number, 0);
  refusal_detail.Append(message::kErrorFileName);
  refusal_detail.Append(reason);
  refused.detail = refusal_detail;
  return refused;
}

}  // namespace

uint8_t ErrorFileMaxLength() {
  constexpr uint8_t kDosErrorFileLength = 80;
  const uint8_t path_limit = platform::PathLimit();
  return path_limit > kDosErrorFileLength ? path_limit : kDosErrorFileLength;
}

void SetDefaults(Settings& settings) {
  settings.BaudRate = kDefaultBaudRate;
  settings.ComPort = kDefaultComPort;
  settings.ComPortIRQ = 0;
  settings.ComPortAddr = 0;
  settings.RxTimeout = kDefaultRxTimeout;
  settings.DebugMode = false;
  settings.ContinueMode = false;
  settings.ResultMode = false;
  settings.ErrorFile.Clear();
  settings.WriteSettings = false;
  settings.JsonOutput = false;
}

Outcome ApplySwitch(Settings& settings, TextView argument, uint16_t number_of_argument) {
  // The GNU options, exactly as written, where the platform has them.
  if (platform::VersionLine() != nullptr) {
    if (argument == "--help") return Outcome::Ending(Outcome::Kind::kHelp, exit_code::kSuccess);
    if (argument == "--version") {
      return Outcome::Ending(Outcome::Kind::kVersion, exit_code::kSuccess);
    }
    if (platform::kGnuOptions && argument == "--json") {
      settings.JsonOutput = true;
      return Outcome::GoOn();
    }
  }
  if (platform::TakeLongOption(ShortString(argument))) return Outcome::GoOn();
  ShortString typed(argument);
  DropValueSeparator(typed);
  ShortString upper(typed);
  UpperCaseInPlace(upper);
  if (upper.Length() < kValueStart) return SwitchError('\0', argument);
  const ShortString value = DropFirst(upper, kValueStart);

  const char letter = upper[1];
  int32_t number = 0;
  bool valid = true;
  // A refused value changes nothing.
  switch (letter) {
    case 'A':
      valid = NumberOf(value, number);
      if (valid) settings.ComPortAddr = static_cast<uint16_t>(number);
      break;
    case 'B':
      // 0 keeps the port closed; a rate the UART cannot make would run the
      // line at one nobody asked for.
      valid = NumberOf(value, number) && (number == 0 || LineRateInRange(number));
      if (valid) settings.BaudRate = number;
      break;
    case 'C':
      valid = ModeOf(value, settings.ContinueMode);
      break;
    case 'D':
      valid = ModeOf(value, settings.DebugMode);
      break;
    case 'E': {
      const ShortString name = ErrorFileValue(DropFirst(typed, kValueStart), value);
      const char* reason = UnkeepableErrorFile(name);
      if (reason != nullptr) return ErrorFileRefusal(reason, number_of_argument);
      settings.ErrorFile = name;
      break;
    }
    case 'I':
      valid = NumberOf(value, number);
      if (valid) settings.ComPortIRQ = static_cast<uint8_t>(number);
      break;
    case 'P':
      valid = ComPortOf(value, number);
      if (valid) settings.ComPort = static_cast<uint8_t>(number);
      break;
    case 'R':
      valid = ModeOf(value, settings.ResultMode);
      break;
    case 'T':
      valid = NumberOf(value, number);
      if (valid) settings.RxTimeout = static_cast<uint8_t>(number);
      break;
    case 'W':
      settings.WriteSettings = true;
      break;
    case '?':
      return Outcome::Ending(Outcome::Kind::kUsage, exit_code::kSuccess);
    default:
      valid = false;
  }
  return valid ? Outcome::GoOn() : SwitchError(letter, argument);
}

void ApplyPortDefaults(Settings& settings) {
  // Comes first because the port number indexes the table below: port 7 becomes 1 and uses entry
  // 0.
  if (settings.ComPort == 0 || settings.ComPort > com::PORT_COUNT) settings.ComPort = kDefaultComPort;
  const uint8_t index = settings.ComPort - 1;
  // Address and IRQ are filled in separately, so "-P2 -I5" keeps IRQ 5 and takes only the address
  // from the second entry.
  if (settings.ComPortAddr == 0) settings.ComPortAddr = com::PLACES[index].base;
  if (settings.ComPortIRQ == 0) settings.ComPortIRQ = com::PLACES[index].irq;
}
