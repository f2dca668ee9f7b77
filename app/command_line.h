// The program's arguments, one at a time, first the switches, then the
// modem commands. Where the platform hands over a raw command tail (DOS),
// the tokenizer splits it by a single forward scan; where it hands over the
// arguments already split (Linux), they are taken as they are.
#pragma once

#include "support/short_string.h"
#include "support/types.h"

class CommandLine {
 public:
  // An empty tail: no arguments until Init or SetCommandTail.
  CommandLine() = default;

  // Start-up: takes the tail from the platform and puts the cursor at 1, or,
  // where the platform has no tail, starts at its first split argument.
  void Init();
  // Makes tail the command tail and puts the cursor at 1, so the tokenizer
  // splits it (Init's work on DOS, for a tail that does not come from the
  // platform).
  void SetCommandTail(TextView tail);

  // The next argument, or the empty text when none is left. Split arguments
  // come exactly as the platform gives them, an empty one skipped (it is
  // real data there: a script's empty variable). In a command tail, arguments are separated
  // by runs of blanks and tabs; a double quote as an argument's first
  // character groups everything up to the next double quote (or the end of
  // the tail) into it, blanks included; elsewhere a quote is an ordinary
  // character. An empty quoted argument is the empty text, which ends the
  // arguments for every caller. The text stays as it is until the next
  // call, so an outcome may refer to it.
  const ShortString& NextArgument();
  // The argument most recently taken comes once more from the next
  // NextArgument (a reader that stopped at it leaves it to the next one).
  void Unread() { unread_ = true; }
  // The number of the argument NextArgument gave last, as a message names
  // it (1: the first after the program's name; an empty split argument
  // skipped counts); 0 before the first.
  uint16_t ArgumentNumber() const { return number_; }

  // The raw tail as the platform handed it: blanks, tabs and quotes intact;
  // empty when the platform hands over split arguments.
  const ShortString& CommandTailText() const { return tail_; }
  // 1-based position of the next character of the tail still to be read;
  // only ever moves forward. 16 bits wide because the host's tail may hold
  // 255 characters and the cursor must be able to stand past the last one.
  uint16_t CommandTailCursor() const { return cursor_; }

 private:
  bool CursorWithinTail() const { return cursor_ <= tail_.Length(); }
  // The character under the cursor; callers check CursorWithinTail.
  char CharAtCursor() const { return tail_[static_cast<uint8_t>(cursor_ - 1)]; }
  void SkipBlanks();
  ShortString SplitNext();

  ShortString tail_;
  uint16_t cursor_ = 1;
  // 0 while a command tail is split; otherwise the number of the
  // platform's next split argument.
  uint16_t next_split_argument_ = 0;
  uint16_t number_ = 0;
  ShortString latest_;
  bool unread_ = false;
};
