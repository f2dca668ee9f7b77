// The console of the virtual PC as terminal sequences on standard output.
#include "support/platform/host/vpc/console.h"

#include <unistd.h>

#include <string>

#include "support/platform/host/retry.h"

namespace vpc {

namespace {

constexpr uint8_t kCursorHidden = 0x20;

// Whether standard output is a terminal is tested on each call. Callers store their fields first,
// so the shape and attribute read back correctly even when nothing is written.
void ToTerminal(const std::string& text) {
  if (isatty(STDOUT_FILENO)) host::WriteAll(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

void Console::Reset() {
  cursor_start_ = kCursorStartAtStart;
  cursor_end_ = kCursorEndAtStart;
  text_attribute_ = kDefaultAttribute;
}

void Console::GetCursorShape(uint8_t& start_line, uint8_t& end_line) const {
  start_line = cursor_start_;
  end_line = cursor_end_;
}

void Console::SetCursorShape(uint8_t start_line, uint8_t end_line) {
  // Taken before cursor_start_ is overwritten below. Going from 06h to 26h hides the cursor, while
  // 26h to 20h sends nothing.
  const bool was_hidden = (cursor_start_ & kCursorHidden) != 0;
  const bool hidden = (start_line & kCursorHidden) != 0;
  cursor_start_ = start_line;
  cursor_end_ = end_line;
  if (hidden != was_hidden) ToTerminal(hidden ? "\x1b[?25l" : "\x1b[?25h");
}

void Console::MoveCursor(uint8_t column, uint8_t row) {
  // The sequence takes the row first: column 5, row 3 gives ESC[3;5H.
  ToTerminal("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void Console::SetTextAttribute(uint8_t attribute) {
  // The terminal keeps its colours until told otherwise: a run that never
  // changed them leaves it untouched, also at its end.
  if (attribute == text_attribute_) return;
  text_attribute_ = attribute;
  // PC colour order (blue, green, red bits) to ANSI (red, green, blue).
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = kAnsiOfPc[attribute & 0x07] + ((attribute & 0x08) ? 90 : 30);
  const int bg = kAnsiOfPc[(attribute >> 4) & 0x07] + 40;
  ToTerminal(attribute == kDefaultAttribute ? std::string("\x1b[0m")
                                            : "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m");
}

}  // namespace vpc
