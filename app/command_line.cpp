// The program's arguments: the command tail and its tokenizer, or the
// platform's split arguments.
#include "app/command_line.h"

#include "support/platform/platform.h"

namespace {

constexpr char kQuote = '"';

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void CommandLine::Init() {
  ShortString tail;
  const bool has_tail = platform::CommandTail(tail);
  SetCommandTail(tail);
  if (!has_tail) next_split_argument_ = 1;
}

void CommandLine::SetCommandTail(TextView tail) {
  tail_ = tail;
  cursor_ = 1;
  next_split_argument_ = 0;
  number_ = 0;
  unread_ = false;
}

void CommandLine::SkipBlanks() {
  while (CursorWithinTail() && IsBlank(CharAtCursor())) ++cursor_;
}

const ShortString& CommandLine::NextArgument() {
  if (!unread_) latest_ = SplitNext();
  unread_ = false;
  return latest_;
}

ShortString CommandLine::SplitNext() {
  ShortString result;
  if (next_split_argument_ != 0) {
    // An empty one is a script's empty variable, not the end: ending there
    // would drop the commands after it and still report success. Past the
    // last one the number stays, so the end is the end for good.
    while (platform::Argument(next_split_argument_, result)) {
      number_ = next_split_argument_++;
      if (!result.Empty()) break;
    }
    return result;
  }
  if (!CursorWithinTail()) return result;
  SkipBlanks();
  const bool quoted = CursorWithinTail() && CharAtCursor() == kQuote;
  if (quoted) ++cursor_;
  while (CursorWithinTail()) {
    const char c = CharAtCursor();
    if (quoted ? c == kQuote : IsBlank(c)) break;
    result.Append(c);
    ++cursor_;
  }
  // Past the closing quote, or past the end when the quote was never closed.
  if (quoted) ++cursor_;
  SkipBlanks();
  ++number_;
  return result;
}
