// The console of the virtual PC: the BIOS cursor shape and the text
// attribute, passed on to standard output as terminal sequences when it is
// a terminal (into a file or a pipe they would be noise).
#pragma once

#include <stdint.h>

namespace vpc {

class Console {
 public:
  // As at power-on: the cursor's start and end lines 6 and 7, light grey on
  // black. Writes nothing to the terminal.
  void Reset();

  // INT 10h functions 03h and 01h; bit 5 of the start line hides the
  // cursor, which the terminal is told when it changes.
  void GetCursorShape(uint8_t& start_line, uint8_t& end_line) const;
  void SetCursorShape(uint8_t start_line, uint8_t end_line);
  // Column and row count from 1.
  void MoveCursor(uint8_t column, uint8_t row);
  uint8_t TextAttribute() const { return text_attribute_; }
  // The PC attribute (foreground in the low nibble, background in the
  // high) as the terminal's colours; 7 resets them. The terminal is told
  // only of a change.
  void SetTextAttribute(uint8_t attribute);

 private:
  static constexpr uint8_t kCursorStartAtStart = 0x06;
  static constexpr uint8_t kCursorEndAtStart = 0x07;
  static constexpr uint8_t kDefaultAttribute = 0x07;

  uint8_t cursor_start_ = kCursorStartAtStart;
  uint8_t cursor_end_ = kCursorEndAtStart;
  uint8_t text_attribute_ = kDefaultAttribute;
};

}  // namespace vpc
