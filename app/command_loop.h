// The command loop: sends each modem command in turn, echoes the modem's
// lines until a final result or a receive time-out, and gives the outcome
// whose exit code a batch file tests (0: every command was answered).
#pragma once

#include "app/command_line.h"
#include "app/outcome.h"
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

// The modes that shape a run of the loop, taken from the Settings.
struct LoopModes {
  bool ContinueMode;  // go on with the next command after a time-out
};

// Sends the modem commands in turn, from the one the command line gives
// next to the end of the arguments, and gives the run's outcome. "+++"
// alone is sent without a line end, every other command with CR LF. Every
// line read goes to StdOut; a time-out writes a line on Output and, unless
// ContinueMode, ends the run with error 30. A send that does not drain
// ends it with error 21 in either mode. At the end: exit code 0 without a
// message when every command was answered, else error 30 (some were) or
// 31 (none was).
Outcome RunCommandLoop(SerialPort& port, CommandLine& commands, const LoopModes& modes);
