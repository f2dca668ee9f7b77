// How a step of the run ends: go on, or end the run with an exit code and
// what is said first. The switches, the save of the settings and the
// command loop hand an Outcome back; only ProgramMain says it and ends the
// run with it (EndRun in app/messages.h), so every way out of the program
// is visible at one place. An Outcome is a few bytes: its texts are views
// of texts that stay where they are (a fixed text of the message table, the argument in the command
// line, the path in the settings store, the command loop's record of a
// failure), all of which outlive the run's end, so nothing copies 256-byte
// texts onto the tiny model's stack to pass an ending along.
#pragma once

#include "support/text_view.h"
#include "support/types.h"

struct Outcome {
  enum class Kind : uint8_t {
    kGoOn,     // nothing ends: the run goes on
    kQuiet,    // the run ends with the code, nothing said
    kError,    // "Err <code>: ", text and detail (cut to 255 together)
    kMessage,  // text and detail, as they are
    kUsage,    // the usage on StdErr (-?)
    kHelp,     // the usage on StdOut (--help)
    kVersion,  // the platform's version line on StdOut (--version)
    // "Err <code>: Modem answered "<detail>" to "<command>"" (result mode)
    kModemAnswered,
  };

  Kind kind = Kind::kGoOn;
  uint8_t code = 0;
  bool with_usage = false;  // kError and kMessage: the usage follows
  const char* text = "";    // a fixed text of the message table
  // What follows text: an argument as typed, a path; kModemAnswered: the
  // answer as received.
  TextView detail;
  TextView command;  // kModemAnswered: the command as typed

  bool EndsRun() const { return kind != Kind::kGoOn; }

  // The run goes on.
  static Outcome GoOn() {
    Outcome outcome;
    return outcome;
  }
  // The run ends with code, saying what kind says (with an empty text).
  static Outcome Ending(Kind kind, uint8_t code) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.code = code;
    return outcome;
  }
  // "Err <code>: text", the usage after it when with_usage.
  static Outcome Error(uint8_t code, const char* text, bool with_usage = false) {
    Outcome outcome = Ending(Kind::kError, code);
    outcome.text = text;
    outcome.with_usage = with_usage;
    return outcome;
  }
};
