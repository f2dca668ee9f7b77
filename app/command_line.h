// The command tail and its tokenizer: the raw text after the program name,
// taken once at start-up, split into arguments one at a time by a single
// forward scan that first yields the switches, then the modem commands.
#pragma once

#include "support/short_string.h"
#include "support/types.h"

// The raw tail as the platform handed it: blanks, tabs and quotes intact.
extern ShortString CommandTailText;
// 1-based position of the next character of the tail still to be read; only
// ever moves forward. 16 bits wide because the host's tail may hold 255
// characters and the cursor must be able to stand past the last one.
extern uint16_t CommandTailCursor;
// The argument most recently taken by NextArgument; empty when none is left.
extern ShortString CurrentArgument;

// Start-up: takes the tail from the platform and puts the cursor at 1.
void CommandLineInit();
// Makes tail the command tail and puts the cursor at 1 (CommandLineInit's
// work, for a tail that does not come from the platform).
void SetCommandTail(const ShortString& tail);

// The next argument, or the empty text when none is left. Arguments are
// separated by runs of blanks and tabs; a double quote as an argument's
// first character groups everything up to the next double quote (or the end
// of the tail) into it, blanks included; elsewhere a quote is an ordinary
// character. An empty quoted argument is the empty text, which ends the
// arguments for every caller.
ShortString NextArgument();
