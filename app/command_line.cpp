// The command tail and its tokenizer.
#include "app/command_line.h"

#include "support/platform/platform.h"

ShortString CommandTailText;
uint16_t CommandTailCursor = 1;
ShortString CurrentArgument;

namespace {

constexpr char kQuote = '"';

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
  platform::CommandTail(tail);
  SetCommandTail(tail);
}

void SetCommandTail(const ShortString& tail) {
  CommandTailText = tail;
  CommandTailCursor = 1;
}

ShortString NextArgument() {
  ShortString result;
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
  return result;
}
