// The command loop: sends each modem command in turn, echoes the modem's
// lines until a final result or a receive time-out, and ends the program
// with the exit code a batch file tests (0: every command was answered).
#pragma once

#include "serial/serial_port.h"
#include "support/short_string.h"
#include "support/types.h"

// ClassifyResponse's result for a line that is no final result.
constexpr uint8_t kNotFinalResult = 255;

// The result number of a modem line: 0 "OK", 1 any line beginning with
// "CONNECT", 3 "NO CARRIER", 4 "ERROR", 6 "NO DIAL TONE", 7 "BUSY",
// 8 "NO ANSWER", 12 "VOICE", 4 also for any line beginning with
// "+CME ERROR:" or "+CMS ERROR:"; kNotFinalResult otherwise. Whole lines are
// compared byte for byte, case and blanks included.
uint8_t ClassifyResponse(TextView line);

// The modem line most recently read.
extern ShortString ResponseLine;
// No command has timed out so far.
extern bool AllAnswered;
// Some command has received a final result.
extern bool AnyAnswered;

// Runs from CurrentArgument, which holds the first modem command, to the end
// of the arguments; never returns. "+++" alone is sent without a line end,
// every other command with CR LF. Every line read goes to StdOut; a time-out
// writes a line on Output and, unless continue_mode, ends with error 30. A
// send that does not drain ends with error 21 in either mode. At the end:
// exit code 0 when every command was answered, else error 30 (some were) or
// 31 (none was).
TP_NORETURN void RunCommandLoop(SerialPort& port, bool continue_mode);
