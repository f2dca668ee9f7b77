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
// "CONNECT", 3 "NO CARRIER", 4 "ERROR", 6 "NO DIAL TONE" and V.250's
// "NO DIALTONE", 7 "BUSY", 8 "NO ANSWER", 12 "VOICE", 4 also for any line
// beginning with "+CME ERROR:" or "+CMS ERROR:"; kNotFinalResult otherwise.
// Whole lines are compared byte for byte, case and blanks included.
uint8_t ClassifyResponse(TextView line);

// The exit code result mode ends with for a modem line: 50 "ERROR",
// 51 "+CME ERROR: ...", 52 "+CMS ERROR: ...", 53 "NO CARRIER", 54 "BUSY",
// 55 "NO DIAL TONE" or "NO DIALTONE", 56 "NO ANSWER", 57 "VOICE"; 0 for
// "OK", "CONNECT..." and any line that is no final result.
uint8_t ResultModeCode(TextView line);

// The modes that shape a run of the loop, taken from the Settings.
struct LoopModes {
  bool ContinueMode;  // go on with the next command after a time-out
  // A final result other than OK and CONNECT... ends the run with its own
  // code (ResultModeCode); with ContinueMode every command is sent first.
  bool ResultMode;
  // StdOut carries one JSON object a command (app/json_output.h) and
  // nothing else; only where the platform has GNU options.
  bool JsonOutput;
};

// Sends the modem commands in turn, from the one the command line gives
// next to the end of the arguments, and gives the run's outcome.
// A command is sent with CR LF after it, except "+++" alone and a command
// whose last character is Ctrl-Z (1Ah) or Esc (1Bh), which go as they are;
// a command ending in the two characters "^Z" goes with them as one 1Ah
// byte (a batch file cannot hold that byte). Every line read goes to
// StdOut, the SMS prompt "> " (SerialPort::PromptSeen) as a line of its
// own; the prompt counts as an answer. A time-out writes a line on Output
// and, unless ContinueMode, ends the run with error 30. A send that does
// not drain ends it with error 21 in either mode. In ResultMode a failing
// final result ends the run at that command, unless ContinueMode, with its
// code and the answer and the command; with ContinueMode the run ends after
// the last command: with the time-out summary when some command timed
// out, else with the first failure. At the end: exit code 0 without a
// message when every command was answered (and none failed), else error
// 30 (some were answered) or 31 (none was).
Outcome RunCommandLoop(SerialPort& port, CommandLine& commands, const LoopModes& modes);
