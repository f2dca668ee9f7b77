// The program's arguments, one at a time, first the switches, then the
// modem commands. Where the platform hands over a raw command tail (DOS),
// the tokenizer splits it by a single forward scan; where it hands over the
// arguments already split (Linux), they are taken as they are.
#pragma once

#include "support/short_string.h"
#include "support/types.h"

// The raw tail as the platform handed it: blanks, tabs and quotes intact;
// empty when the platform hands over split arguments.
extern ShortString CommandTailText;
// 1-based position of the next character of the tail still to be read; only
// ever moves forward. 16 bits wide because the host's tail may hold 255
// characters and the cursor must be able to stand past the last one.
extern uint16_t CommandTailCursor;
// The argument most recently taken by NextArgument; empty when none is left.
extern ShortString CurrentArgument;
// The number of the argument NextArgument took last, as a message names it
// (1: the first after the program's name); 0 before the first.
extern uint16_t CurrentArgumentNumber;

// Start-up: takes the tail from the platform and puts the cursor at 1, or,
// where the platform has no tail, starts at its first split argument.
void CommandLineInit();
// Makes tail the command tail and puts the cursor at 1, so the tokenizer
// splits it (CommandLineInit's work on DOS, for a tail that does not come
// from the platform).
void SetCommandTail(const ShortString& tail);

// The next argument, or the empty text when none is left. Split arguments
// come exactly as the platform gives them, an empty one skipped (it is
// real data there: a script's empty variable). In a command tail, arguments are
// separated by runs of blanks and tabs; a double quote as an argument's
// first character groups everything up to the next double quote (or the end
// of the tail) into it, blanks included; elsewhere a quote is an ordinary
// character. An empty quoted argument is the empty text, which ends the
// arguments for every caller.
ShortString NextArgument();
