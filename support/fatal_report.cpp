// FatalReport: the two-line unrecoverable-error report, its display at the
// end of the program, the capture of run-time errors and the exception jump.
#include "support/fatal_report.h"

#include "support/exit_chain.h"
#include "support/strings.h"
#include "support/text_stream.h"

// Nothing is printed when an error is reported: ReportUnrecoverable only fills MessageLines and
// terminates, and ShowFatalMessages prints them once the exit chain reaches it, so FatalReportInit
// has to run before the first report. Run-time errors come in through RuntimeErrorHook, which
// moves the platform's pending code and address into the captured variables and then jumps to
// GlobalJumpContext or reports that it is unset. CheckBackgroundError turns an earlier capture
// into a report of its own.
JumpContext GlobalJumpContext = {};
bool ErrorCaptured = false;
uint16_t CapturedCode = 0;
platform::CodeAddress CapturedAddress = 0;

namespace {

// The display runs after every exit procedure of lower priority.
constexpr uint8_t kShowPriority = 200;
constexpr uint8_t kBlinkBit = 0x80;
// Bits 5 to 7 of the cursor's start line hide it or make it erratic.
constexpr uint8_t kCursorHideBits = 0xE0;

constexpr char kModuleName[] = "EXCEPT";
// Where an unset jump context is reported from.
constexpr uint16_t kUnsetJumpLine = 81;
constexpr uint16_t kHookJumpValue = 1;

// Counted text without a terminator; length 0 means that no line is stored.
struct StoredLine {
  uint8_t length;
  char text[kMessageLineMax];
};
StoredLine MessageLines[2] = {};

struct ClassText {
  ErrorClass error_class;
  const char* text;
};
// Searched from the top by class value, so the order of entries is free. The texts carry no full
// stop because ReportUnrecoverable appends it.
constexpr ClassText kClassTexts[] = {
    {kErrorAssertionFailed, "Assertion Failed"},
    {kErrorUnexpectedReturnCode, "Unexpected return code"},
    {kErrorInvalidValue, "Impossible/invalid value"},
    {kErrorInvalidMemberFunction, "Invalid member function"},
    {kErrorInvalidCase, "Invalid Case"},
    {kErrorUnexpectedNil, "Unexpected NIL"},
    {kErrorNotSupported, "Function not supported"},
    {kErrorMemoryAllocation, "Memory Allocation Error"},
    {kErrorBufferOverflow, "Buffer Overflow"},
    {kErrorNeedsVga, "This software requires a VGA (Video) card"},
    {kErrorUnsupportedVideoMode, "Unsupported video mode requested"},
    {kErrorGraphicsDriverNotFound, "Graphics driver not found"},
    {kErrorUninitialisedJump, "Uninitialised Exception Jump"},
    {kErrorBackgroundTask, "Internal Error in background tasks"},
};
constexpr char kUnknownClassText[] = "Unknown Error";
constexpr char kUnknown[] = "Unknown";

void WriteStoredLine(const StoredLine& line) {
  Output.WriteBytes(line.text, line.length);
  Output.WriteLineEnd();
}

}  // namespace

void FatalReportInit() {
  AddExitProc(ShowFatalMessages, kShowPriority);
  MessageLines[0].length = 0;
  MessageLines[1].length = 0;
  ErrorHook = RuntimeErrorHook;
}

const char* ErrorClassText(ErrorClass error_class) {
  for (const ClassText& entry : kClassTexts) {
    if (entry.error_class == error_class) return entry.text;
  }
  return kUnknownClassText;
}

ShortString UnrecoverableErrorLine(ErrorClass error_class, TextView module,
                                   uint16_t line, int16_t code, platform::CodeAddress address) {
  ShortString text("Unrecoverable Error #");
  text.Append(FormatHex(error_class, 2));
  if (code != 0) {
    text.Append('-');
    text.Append(FormatDecimal(code, 0));
  }
  if (address != 0) {
    text.Append(" [");
    text.Append(FormatPointer(address));
    text.Append(']');
  }
  text.Append(" (Module:");
  if (module.Empty()) {
    text.Append(kUnknown);
  } else {
    text.Append(module);
  }
  text.Append(", Line:");
  if (line == 0) {
    text.Append(kUnknown);
  } else {
    text.Append(FormatDecimal(line, 0));
  }
  text.Append(')');
  return text;
}

void ReportUnrecoverable(ErrorClass error_class, TextView module, uint16_t line,
                         int16_t code, platform::CodeAddress address) {
  // Both lines must be stored before Terminate, since the display runs from the exit chain it
  // starts. A second report overwrites the first one's lines.
  StoreMessageLine(0, UnrecoverableErrorLine(error_class, module, line, code, address));
  ShortString second(ErrorClassText(error_class));
  second.Append('.');
  StoreMessageLine(1, second);
  // A report is not a failure of the run: the program ends with code 0.
  platform::Terminate(0);
}

void ReportModuleError(ErrorClass error_class, TextView module, uint16_t line) {
  ReportUnrecoverable(error_class, module, line, 0, 0);
}

void StoreMessageLine(uint8_t index, TextView text) {
  if (index > 1) return;
  StoredLine& stored = MessageLines[index];
  // The clamp keeps the copy inside text: of 95 characters the first 80 are stored.
  stored.length = text.Length() < kMessageLineMax ? text.Length() : kMessageLineMax;
  for (uint8_t i = 0; i < stored.length; ++i) stored.text[i] = text[i];
}

ShortString MessageLine(uint8_t index) {
  if (index > 1) return ShortString();
  return ShortString(MessageLines[index].text, MessageLines[index].length);
}

void ShowFatalMessages() {
  if (MessageLines[0].length != 0 || MessageLines[1].length != 0) {
    // C0h without bit 7 is 40h, a steady black on red.
    SwapTextAttribute(kErrorColour & static_cast<uint8_t>(~kBlinkBit));
    ShowCursor();
    platform::ConsoleMoveCursor(1, 1);
    WriteStoredLine(MessageLines[0]);
    WriteStoredLine(MessageLines[1]);
    Output.WriteLineEnd();
  }
  // Comes after the writes, which would otherwise lose the error colour.
  SwapTextAttribute(kNormalTextAttribute);
}

void CheckBackgroundError() {
  if (ErrorCaptured) {
    // Only the address can tell where the error arose, so module and line are passed empty and
    // print as "Unknown".
    ReportUnrecoverable(kErrorBackgroundTask, ShortString(), 0, static_cast<int16_t>(CapturedCode),
                        CapturedAddress);
  }
}

void CaptureRuntimeError() {
  // The first error wins: a later call leaves the captured values and the platform's pending ones
  // alone.
  if (ErrorCaptured) return;
  ErrorCaptured = true;
  CapturedCode = platform::PendingExitCode;
  platform::PendingExitCode = 0;
  CapturedAddress = platform::RunTimeErrorAddress;
  platform::RunTimeErrorAddress = 0;
}

void RuntimeErrorHook() {
  // Must come first, because JumpOrFail does not return.
  CaptureRuntimeError();
  JumpOrFail(GlobalJumpContext, kHookJumpValue);
}

void ExceptionJump(JumpContext& context, uint16_t value) {
  if (!context.IsSet()) return;
  // Handed over through the context because __builtin_longjmp accepts only 1 as its second
  // argument. The frame that saved the context must still be active.
  context.Value = value;
  __builtin_longjmp(context.Words, 1);
}

void JumpOrFail(JumpContext& context, uint16_t value) {
  ExceptionJump(context, value);
  // Reached only with an unset context, as a set one has already left through the jump.
  ReportModuleError(kErrorUninitialisedJump, kModuleName, kUnsetJumpLine);
}

void ShowCursor() {
  uint8_t start_line;
  uint8_t end_line;
  platform::GetCursorShape(start_line, end_line);
  // A start line of 26h becomes 06h: the hiding bits go, the scan line stays.
  platform::SetCursorShape(start_line & static_cast<uint8_t>(~kCursorHideBits), end_line);
}

uint8_t SwapTextAttribute(uint8_t attribute) {
  const uint8_t previous = platform::ConsoleTextAttribute();
  platform::SetConsoleTextAttribute(attribute);
  return previous;
}
