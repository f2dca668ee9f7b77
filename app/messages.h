// The program's own ends: error lines, plain messages and the usage text,
// written to StdErr (--help and --version to StdOut), each followed by
// Terminate with its exit code; EndRun says an Outcome so. The exit codes and fixed texts of the
// command-line tool are kept here, in one table, so a batch file's view of
// the program is defined in one place.
#pragma once

#include "app/outcome.h"
#include "support/short_string.h"
#include "support/types.h"

namespace exit_code {
constexpr uint8_t kSuccess = 0;
// An argument the program cannot take as given (an error file's name that
// the settings file could not keep), as the host refuses one too long.
constexpr uint8_t kArgumentRefused = 1;
constexpr uint8_t kInvalidComPort = 11;
constexpr uint8_t kInvalidSwitch = 12;
constexpr uint8_t kInvalidBaudRate = 13;
constexpr uint8_t kNothingToDo = 14;
constexpr uint8_t kInvalidRxTimeout = 15;
constexpr uint8_t kInvalidIrq = 16;
constexpr uint8_t kInvalidPortAddress = 17;
constexpr uint8_t kInvalidBoolean = 18;  // -C and -D share it
constexpr uint8_t kInvalidResult = 19;
constexpr uint8_t kModemNotReceiving = 21;
constexpr uint8_t kTimedOut = 30;  // the abort and the "some" summary share it
constexpr uint8_t kAllTimedOut = 31;
constexpr uint8_t kSettingsNotWritten = 40;
// Result mode: the modem answered with a final result that is a failure.
constexpr uint8_t kAnsweredError = 50;
constexpr uint8_t kAnsweredCmeError = 51;
constexpr uint8_t kAnsweredCmsError = 52;
constexpr uint8_t kAnsweredNoCarrier = 53;
constexpr uint8_t kAnsweredBusy = 54;
constexpr uint8_t kAnsweredNoDialTone = 55;
constexpr uint8_t kAnsweredNoAnswer = 56;
constexpr uint8_t kAnsweredVoice = 57;
}  // namespace exit_code

namespace message {
// Switch errors: the text is followed directly by the argument as typed.
constexpr const char* kInvalidComPort = "Invalid comport specifier : ";
constexpr const char* kInvalidSwitch = "Invalid switch : ";
constexpr const char* kInvalidBaudRate = "Invalid baud rate specifier : ";
constexpr const char* kInvalidRxTimeout = "Invalid RX timeout specified : ";
constexpr const char* kInvalidIrq = "Invalid IRQ specified : ";
constexpr const char* kInvalidPortAddress = "Invalid port address specifier : ";
constexpr const char* kInvalidDebug = "Invalid Debug parameter specified : ";
constexpr const char* kInvalidContinue = "Invalid Continue parameter specified : ";
constexpr const char* kInvalidResult = "Invalid Result parameter specified : ";
// Followed by the program directory and the settings file's name.
constexpr const char* kFailedWriting = "Failed writing to ";

// An argument refused as the host refuses one too long: the prefix, the
// argument's number, kErrorFileName and one of the reasons.
constexpr const char* kArgumentRefused = "telprobe: argument ";
constexpr uint8_t kMaxErrorFileSaved = 243;
constexpr const char* kErrorFileName = ": the error file's name ";
constexpr const char* kErrorFileTooLong = "is longer than the 243 characters the settings file can keep";
constexpr const char* kErrorFileUnkeepable = "holds a CR, LF or 1Ah byte, which the settings file cannot keep";

constexpr const char* kNothingToDo = "Nothing to do (no modem commands specified)!";
constexpr const char* kSettingsUpdated = "TELPROBE.INI updated.";
constexpr const char* kModemNotReceiving = "Modem not receiving";
constexpr const char* kAbortedAfterTimeout = "Telprobe aborted after command timeout";
constexpr const char* kSomeTimedOut = "Some modem commands timed out";
constexpr const char* kAllTimedOut = "All modem commands timed out";
// Result mode: followed by the answer, kAnsweredTo, the command and a quote.
constexpr const char* kModemAnswered = "Modem answered \"";
constexpr const char* kAnsweredTo = "\" to \"";
}  // namespace message

// Ends the run as the outcome says: its message (a GoOn outcome says
// nothing), then Terminate with its code. With json (--json), a message
// whose stream StdErr is on standard output is one JSON object there
// ({"error":30,"message":"..."}, no usage), so that every line of standard
// output is JSON.
TP_NORETURN void EndRun(const Outcome& outcome, bool json = false);

// Writes "Err ", the code in decimal, ": ", the text and a line end to
// StdErr; then the usage when with_usage is set; then Terminate(code).
TP_NORETURN void ExitWithError(uint8_t code, TextView text, bool with_usage);
// Writes the text and a line end to StdErr; then the usage when with_usage
// is set; then Terminate(code).
TP_NORETURN void ExitWithMessage(uint8_t code, TextView text, bool with_usage);
// Writes the 22 lines of the usage text to StdErr, then Terminate(code).
TP_NORETURN void ShowUsageAndExit(uint8_t code);
// --help where the platform has GNU options: the usage on StdOut, exit 0.
TP_NORETURN void ShowHelpAndExit();
// --version: the platform's version line on StdOut, exit 0. Only where
// platform::VersionLine is not null.
TP_NORETURN void ShowVersionAndExit();
