// Modem lines for a terminal: the control bytes in them are shown in the
// debug trace's <1B> form instead of reaching the terminal, so a modem can
// neither clear the screen or retitle the window nor make the terminal type
// its answer into the shell.
#pragma once

#include "support/short_string.h"
#include "support/text_stream.h"

// Shown as <XX> (two hexadecimal digits): the C0 controls except CR, LF,
// tab and backspace, DEL, the C1 controls U+0080 to U+009F as UTF-8 encodes
// them (both bytes: <C2><9B>), and a byte 80h to 9Fh that is no part of a
// well-formed UTF-8 sequence (an 8-bit terminal takes it as a C1 control:
// 9Bh is CSI). Everything else, UTF-8 text included, passes as it is.
//
// A line longer than a ShortString comes in pieces; one VisibleLine writes
// all of them, so a character cut by a piece's end is judged whole: its
// start is held back until the next piece (or the line's end) completes it
// or shows that it is none.
class VisibleLine {
 public:
  // Writes a piece of the line.
  void Write(TextStream& stream, TextView piece);
  // Writes what is held back, judged alone, then the stream's line end;
  // the next Write begins a new line.
  void End(TextStream& stream);

 private:
  void WriteHeld(TextStream& stream);

  uint8_t held_[4] = {};  // a character cut by a piece's end, as far as it came
  uint8_t held_count_ = 0;
};

// A whole line: VisibleLine's Write, then End.
void WriteLineVisibly(TextStream& stream, TextView line);
