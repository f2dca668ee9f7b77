// The program's arguments: the command tail and its tokenizer, or the
// platform's split arguments.
#include "app/command_line.h"

#include "support/platform/platform.h"

ShortString CommandTailText;
uint16_t CommandTailCursor = 1;
ShortString CurrentArgument;
uint16_t CurrentArgumentNumber = 0;

namespace {

constexpr char kQuote = '"';

// 0 while a command tail is split; otherwise the number of the platform's
// next split argument.
uint16_t next_split_argument = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool CursorWithinTail() { return CommandTailCursor <= CommandTailText.Length(); }

// The character under the 1-based cursor; callers check CursorWithinTail.
char CharAtCursor() { return CommandTailText[static_cast<uint8_t>(CommandTailCursor - 1)]; }

void SkipBlanks() {
  while (CursorWithinTail() && IsBlank(CharAtCursor())) ++CommandTailCursor;
}

}  // namespace

void CommandLineInit() {
  ShortString tail;
  const bool has_tail = platform::CommandTail(tail);
  SetCommandTail(tail);
  if (!has_tail) next_split_argument = 1;
}

void SetCommandTail(const ShortString& tail) {
  CommandTailText = tail;
  CommandTailCursor = 1;
  CurrentArgumentNumber = 0;
  next_split_argument = 0;
}

ShortString NextArgument() {
  ShortString result;
  if (next_split_argument != 0) {
    // An empty one is a script's empty variable, not the end: ending there
    // would drop the commands after it and still report success. Past the
    // last one the number stays, so the end is the end for good.
    while (platform::Argument(next_split_argument, result)) {
      CurrentArgumentNumber = next_split_argument++;
      if (!result.Empty()) break;
    }
    return result;
  }
  if (!CursorWithinTail()) return result;
  SkipBlanks();
  const bool quoted = CursorWithinTail() && CharAtCursor() == kQuote;
  if (quoted) ++CommandTailCursor;
  while (CursorWithinTail()) {
    const char c = CharAtCursor();
    if (quoted ? c == kQuote : IsBlank(c)) break;
    result.Append(c);
    ++CommandTailCursor;
  }
  // Past the closing quote, or past the end when the quote was never closed.
  if (quoted) ++CommandTailCursor;
  SkipBlanks();
  ++CurrentArgumentNumber;
  return result;
}
