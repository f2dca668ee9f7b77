// FatalReport, the support library's module "EXCEPT": turns an unrecoverable
// error into two lines of text, ends the program, and shows the lines at the
// top left of the screen in a warning colour as the last exit procedure.
// It also holds the capture of run-time errors, the exception jump, and the
// cursor and text-attribute operations the display uses.
#pragma once

#include "support/platform/platform.h"
#include "support/short_string.h"
#include "support/types.h"

// Selects the text of the report's second line.
using ErrorClass = uint8_t;

constexpr ErrorClass kErrorAssertionFailed = 0x00;
constexpr ErrorClass kErrorUnexpectedReturnCode = 0x01;
constexpr ErrorClass kErrorInvalidValue = 0x02;
constexpr ErrorClass kErrorInvalidMemberFunction = 0x03;
constexpr ErrorClass kErrorInvalidCase = 0x04;
constexpr ErrorClass kErrorUnexpectedNil = 0x05;
constexpr ErrorClass kErrorNotSupported = 0x06;
constexpr ErrorClass kErrorMemoryAllocation = 0x10;
constexpr ErrorClass kErrorBufferOverflow = 0x11;
constexpr ErrorClass kErrorNeedsVga = 0x20;
constexpr ErrorClass kErrorUnsupportedVideoMode = 0x30;
constexpr ErrorClass kErrorGraphicsDriverNotFound = 0x31;
constexpr ErrorClass kErrorUninitialisedJump = 0x40;
constexpr ErrorClass kErrorBackgroundTask = 0x41;

// The longest report line; longer texts are cut.
constexpr uint8_t kMessageLineMax = 80;
// The report's colour; shown with the blink bit cleared (black on red).
constexpr uint8_t kErrorColour = 0xC0;
// The console's normal colour, light grey on black, set at every end.
constexpr uint8_t kNormalTextAttribute = 7;

// A saved point of execution: frame position, resume address and stack
// position in the first three words, unset when all three are zero. A point
// is saved with __builtin_setjmp(context.Words) in the frame to resume;
// after a jump there, Value holds the value handed over.
struct JumpContext {
  void* Words[5];
  uint16_t Value;

  bool IsSet() const { return Words[0] != nullptr || Words[1] != nullptr || Words[2] != nullptr; }
};

// The library's one context; unset, as nothing in this system saves into it.
extern JumpContext GlobalJumpContext;

// The captured run-time error; ErrorCaptured never returns to false.
extern bool ErrorCaptured;
extern uint16_t CapturedCode;
extern platform::CodeAddress CapturedAddress;

// Module start-up, after the exit-procedure chain: registers
// ShowFatalMessages with priority 200, empties both lines and makes
// RuntimeErrorHook the chain's error hook (which stays disabled).
void FatalReportInit();

// The text of an error class's second line, without its full stop.
const char* ErrorClassText(ErrorClass error_class);

// Line 0 of a report: "Unrecoverable Error #CC", then "-code" when code is
// not 0, " [SSSS:OOOO]" when address is not 0, and " (Module:name,
// Line:n)" with "Unknown" for an empty name or line 0. Not cut to 80.
ShortString UnrecoverableErrorLine(ErrorClass error_class, TextView module,
                                   uint16_t line, int16_t code, platform::CodeAddress address);

// Stores both report lines and ends the program with exit code 0; the
// lines appear when ShowFatalMessages runs among the exit procedures.
TP_NORETURN void ReportUnrecoverable(ErrorClass error_class, TextView module,
                                     uint16_t line, int16_t code,
                                     platform::CodeAddress address);
// ReportUnrecoverable without code and address.
TP_NORETURN void ReportModuleError(ErrorClass error_class, TextView module,
                                   uint16_t line);

// Stores line 0 or 1 (another index changes nothing), cut to 80 characters.
void StoreMessageLine(uint8_t index, TextView text);
// The stored line 0 or 1; empty for another index.
ShortString MessageLine(uint8_t index);

// The exit procedure: when a line is stored, writes both lines and an empty
// one to Output at the top left in the error colour with the cursor shown
// (a failed write is a run-time error); in every case then sets the text
// attribute to 7.
void ShowFatalMessages();

// Ends the program with a report of class 41h when a run-time error was
// captured in the background; otherwise returns at once.
void CheckBackgroundError();

// Takes over a pending run-time error (once): keeps its code and address
// and clears them in the platform, so that it does not report it itself.
void CaptureRuntimeError();
// The chain's error hook: captures the run-time error, then jumps to
// GlobalJumpContext with the value 1 or reports that it is unset.
TP_NORETURN void RuntimeErrorHook();

// Continues at the saved point of a set context, handing it value; returns
// when the context is unset.
void ExceptionJump(JumpContext& context, uint16_t value);
// ExceptionJump; when it returns, a report of class 40h from "EXCEPT".
TP_NORETURN void JumpOrFail(JumpContext& context, uint16_t value);

// Makes the cursor visible, keeping its end line.
void ShowCursor();
// Sets the console text attribute and returns the previous one.
uint8_t SwapTextAttribute(uint8_t attribute);
