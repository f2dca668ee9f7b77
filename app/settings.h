// The settings record of the run, its built-in defaults, the command-line
// switches that change it and the port defaults filled in from the port
// number.
#pragma once

#include "app/outcome.h"
#include "support/short_string.h"
#include "support/types.h"

// The longest error destination kept: 80 characters, or the platform's
// path limit where that is longer (Linux: 255), so that a long path is
// never cut into the name of another file.
uint8_t ErrorFileMaxLength();

// Every option of the run; the fields are in the order of the settings
// file's keys. Numbers are stored in their field's width, unchecked.
struct Settings {
  int32_t BaudRate;
  uint8_t ComPort;       // 1 to 4 once the port defaults are applied
  uint8_t ComPortIRQ;    // 0: the port's default
  uint16_t ComPortAddr;  // 0: the port's default
  uint8_t RxTimeout;     // seconds; 0: no time limit
  bool DebugMode;
  bool ContinueMode;     // go on with the next command after a time-out
  bool ResultMode;       // a failing final result ends the run (codes 50-57)
  ShortString ErrorFile; // empty, "STDOUT", "STDERR" or a file name
  bool WriteSettings;    // -W given; not stored in the settings file
  bool JsonOutput;       // --json given; not stored in the settings file
};

// Sets every field to its built-in default: 9600 baud, COM1 with its
// default IRQ and address, 4 s receive time-out, every mode off, no error
// file.
void SetDefaults(Settings& settings);

// Applies one switch argument, as typed, whose first character is "-" or
// "/"; letter and value are taken without regard to case, and ":" or "="
// may stand between them. Changes one field and goes on, or changes
// nothing and gives the run's end: -? the usage and exit code 0, an
// unknown letter or an invalid value its error (the fixed text followed by
// the argument as typed, which the outcome views) with the usage. Where
// the platform has GNU options, --help and --version (exactly so) end it
// with the usage or the version line on StdOut and exit code 0, and --json
// sets JsonOutput; the platform's other long options are the platform's
// (TakeLongOption). -B refuses a rate the port cannot run at
// (LineRateInRange); 0 leaves the port closed. An error file's name that
// the settings file could not keep (over 243 characters, or holding CR, LF
// or 1Ah) ends it with exit code 1 and a line that names the argument by
// number_of_argument.
Outcome ApplySwitch(Settings& settings, TextView argument, uint16_t number_of_argument);

// ComPort outside 1 to 4 becomes 1; a zero address or IRQ becomes the
// port's default. Cannot fail.
void ApplyPortDefaults(Settings& settings);
