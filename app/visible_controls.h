// Modem lines for a terminal: the control bytes in them are shown in the
// debug trace's <1B> form instead of reaching the terminal, so a modem can
// neither clear the screen or retitle the window nor make the terminal type
// its answer into the shell.
#pragma once

#include "support/short_string.h"
#include "support/text_stream.h"

// Writes text (a line, or a piece of a long one). Shown as <XX> (two hexadecimal
// digits): the C0 controls except CR, LF, tab and backspace, DEL, the C1
// controls U+0080 to U+009F as UTF-8 encodes them (both bytes: <C2><9B>),
// and a byte 80h to 9Fh that is no part of a well-formed UTF-8 sequence (an
// 8-bit terminal takes it as a C1 control: 9Bh is CSI). Everything else,
// UTF-8 text included, passes as it is. A UTF-8 character cut by the end
// of a piece is judged in each piece alone.
void WriteVisibly(TextStream& stream, TextView text);
// WriteVisibly, then the stream's line end.
void WriteLineVisibly(TextStream& stream, TextView line);
