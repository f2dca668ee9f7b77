// Defaults, switches and port defaults of the settings record.
#include "app/settings.h"

#include "app/messages.h"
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
  if (text.Length() <= kSeparatorIndex) return;
  const char c = text[kSeparatorIndex];
  if (c != ':' && c != '=') return;
  for (uint8_t i = kSeparatorIndex; i + 1 < text.Length(); ++i) text[i] = text[i + 1];
  text.RemoveLast();
}

// text without its first count characters.
ShortString DropFirst(const ShortString& text, uint8_t count) {
  if (text.Length() <= count) return ShortString();
  return ShortString(text.Data() + count, text.Length() - count);
}

TP_NORETURN void SwitchError(uint8_t code, const char* text, const ShortString& argument) {
  ShortString line(text);
  AppendBounded(line, argument);
  ExitWithError(code, line, true);
}

int32_t NumberOrExit(const ShortString& value, uint8_t code, const char* text,
                     const ShortString& argument) {
  const int32_t number = ParseNumber(value);
  if (!ConversionOk()) SwitchError(code, text, argument);
  return number;
}

// A bare -C or -D switches the mode on; otherwise a boolean word.
bool ModeOrExit(const ShortString& value, const char* text, const ShortString& argument) {
  if (value.Empty()) return true;
  const bool mode = ParseBool(value);
  if (!ConversionOk()) SwitchError(exit_code::kInvalidBoolean, text, argument);
  return mode;
}

// -P: an optional "COM", then one digit; whatever follows is ignored.
uint8_t ComPortOrExit(const ShortString& value, const ShortString& argument) {
  constexpr const char* kPrefix = "COM";
  constexpr uint8_t kPrefixLength = 3;
  const ShortString digits = value.StartsWith(kPrefix) ? DropFirst(value, kPrefixLength) : value;
  if (digits.Empty()) SwitchError(exit_code::kInvalidComPort, message::kInvalidComPort, argument);
  const ShortString first(digits.Data(), 1);
  return static_cast<uint8_t>(
      NumberOrExit(first, exit_code::kInvalidComPort, message::kInvalidComPort, argument));
}

// A DOS file name is stored upper-cased; elsewhere upper-casing would name
// another file, so only the words STDOUT and STDERR are.
ShortString ErrorFileValue(const ShortString& typed_value, const ShortString& upper_value) {
  ShortString name = typed_value;
  if (platform::FileNamesIgnoreCase() || upper_value == "STDOUT" || upper_value == "STDERR") {
    name = upper_value;
  }
  name.CutTo(ErrorFileMaxLength());
  return name;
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
  settings.ErrorFile.Clear();
  settings.WriteSettings = false;
}

void ApplySwitch(Settings& settings, const ShortString& argument) {
  // The GNU options, exactly as written, where the platform has them.
  if (platform::VersionLine() != nullptr) {
    if (argument == "--help") ShowHelpAndExit();
    if (argument == "--version") ShowVersionAndExit();
  }
  if (platform::TakeLongOption(argument)) return;
  ShortString typed = argument;
  DropValueSeparator(typed);
  const ShortString upper = UpperCase(typed);
  if (upper.Length() < kValueStart) {
    SwitchError(exit_code::kInvalidSwitch, message::kInvalidSwitch, argument);
  }
  const ShortString value = DropFirst(upper, kValueStart);

  switch (upper[1]) {
    case 'A':
      settings.ComPortAddr = static_cast<uint16_t>(NumberOrExit(
          value, exit_code::kInvalidPortAddress, message::kInvalidPortAddress, argument));
      break;
    case 'B':
      settings.BaudRate =
          NumberOrExit(value, exit_code::kInvalidBaudRate, message::kInvalidBaudRate, argument);
      break;
    case 'C':
      settings.ContinueMode = ModeOrExit(value, message::kInvalidContinue, argument);
      break;
    case 'D':
      settings.DebugMode = ModeOrExit(value, message::kInvalidDebug, argument);
      break;
    case 'E':
      settings.ErrorFile = ErrorFileValue(DropFirst(typed, kValueStart), value);
      break;
    case 'I':
      settings.ComPortIRQ = static_cast<uint8_t>(
          NumberOrExit(value, exit_code::kInvalidIrq, message::kInvalidIrq, argument));
      break;
    case 'P':
      settings.ComPort = ComPortOrExit(value, argument);
      break;
    case 'T':
      settings.RxTimeout = static_cast<uint8_t>(
          NumberOrExit(value, exit_code::kInvalidRxTimeout, message::kInvalidRxTimeout, argument));
      break;
    case 'W':
      settings.WriteSettings = true;
      break;
    case '?':
      ShowUsageAndExit(exit_code::kSuccess);
    default:
      SwitchError(exit_code::kInvalidSwitch, message::kInvalidSwitch, argument);
  }
}

void ApplyPortDefaults(Settings& settings) {
  if (settings.ComPort == 0 || settings.ComPort > com::PORT_COUNT) settings.ComPort = kDefaultComPort;
  const uint8_t index = settings.ComPort - 1;
  if (settings.ComPortAddr == 0) settings.ComPortAddr = com::PLACES[index].base;
  if (settings.ComPortIRQ == 0) settings.ComPortIRQ = com::PLACES[index].irq;
}
