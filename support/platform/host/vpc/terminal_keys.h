// Bytes from a terminal to PC keystrokes: each key becomes the character
// and scan-code pair that INT 16h function 10h returns for it (grey cursor
// keys with character E0h). A lone ESC is the Esc key; the usual escape
// sequences of cursor, editing and function keys (xterm, VT220 and Linux
// console forms, with xterm's modifier parameter) become their PC keys;
// ESC followed by a letter or digit is that key with Alt. Sequences it does
// not know are dropped whole.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vpc {

// Character in the low byte, scan code in the high byte.
using BiosKey = uint16_t;

constexpr BiosKey MakeBiosKey(uint8_t character, uint8_t scan) {
  return static_cast<BiosKey>(scan << 8 | character);
}

class TerminalKeys {
 public:
  // Decodes bytes; complete keys are appended to keys. An escape sequence
  // may stay incomplete until more bytes or CompletePending.
  void Feed(const uint8_t* bytes, size_t count, std::vector<BiosKey>& keys);
  // No more bytes came: what is pending is complete (a lone ESC is Esc).
  void CompletePending(std::vector<BiosKey>& keys);
  bool Pending() const { return !pending_.empty(); }
  void Reset() { pending_.clear(); }

 private:
  void FeedByte(uint8_t byte, std::vector<BiosKey>& keys);
  // Decodes pending_ if it is a complete sequence; false while incomplete.
  bool TryComplete(std::vector<BiosKey>& keys);

  std::string pending_;
};

// A key through INT 16h function 00h, which knows no grey keys: their E0h
// character becomes 0.
BiosKey StandardBiosKey(BiosKey enhanced);

}  // namespace vpc
