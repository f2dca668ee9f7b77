// Terminal bytes to PC keystrokes.
#include "support/platform/host/vpc/terminal_keys.h"

namespace vpc {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGrey = 0xE0;  // character of a grey key (enhanced keyboard)
constexpr size_t kLongestSequence = 32;

constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanCtrl2 = 0x03;  // Ctrl+2 gives NUL

// Scan codes of the US layout for 20h..7Eh.
constexpr uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 20-2F
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 30-3F
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 40-4F
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 50-5F
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 60-6F
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // 70-7E
};

// Ctrl+\ ] ^ _ (1Ch..1Fh).
constexpr uint8_t kControlPunctScan[4] = {0x2B, 0x1B, 0x07, 0x0C};

constexpr uint8_t kAltDigitFirst = 0x78;  // Alt+1; Alt+9 is 80h, Alt+0 81h
constexpr uint8_t kAltZero = 0x81;

enum class Modifier { kNone, kShift, kAlt, kCtrl };

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4). A PC key code
// carries one modifier; Ctrl wins over Alt over Shift.
Modifier ModifierOf(int param) {
  const int bits = param - 1;
  if (bits <= 0) return Modifier::kNone;
  if (bits & 4) return Modifier::kCtrl;
  if (bits & 2) return Modifier::kAlt;
  return Modifier::kShift;
}

struct GreyKey {
  uint8_t scan, ctrl, alt;
};
constexpr GreyKey kHome{0x47, 0x77, 0x97}, kUp{0x48, 0x8D, 0x98}, kPgUp{0x49, 0x84, 0x99},
    kLeft{0x4B, 0x73, 0x9B}, kRight{0x4D, 0x74, 0x9D}, kEnd{0x4F, 0x75, 0x9F}, kDown{0x50, 0x91, 0xA0},
    kPgDn{0x51, 0x76, 0xA1}, kIns{0x52, 0x92, 0xA2}, kDel{0x53, 0x93, 0xA3};

BiosKey Grey(const GreyKey& key, Modifier m) {
  switch (m) {
    case Modifier::kCtrl: return MakeBiosKey(kGrey, key.ctrl);
    case Modifier::kAlt: return MakeBiosKey(0, key.alt);
    default: return MakeBiosKey(kGrey, key.scan);  // Shift does not change a grey key
  }
}

// Function key n (1..12).
BiosKey Function(int n, Modifier m) {
  static constexpr uint8_t kF1[4] = {0x3B, 0x54, 0x68, 0x5E};  // none, Shift, Alt, Ctrl
  static constexpr uint8_t kF11[4] = {0x85, 0x87, 0x8B, 0x89};
  const int row = static_cast<int>(m);
  const uint8_t scan = n <= 10 ? static_cast<uint8_t>(kF1[row] + n - 1) : static_cast<uint8_t>(kF11[row] + n - 11);
  return MakeBiosKey(0, scan);
}

BiosKey PlainByte(uint8_t c) {
  if (c == '\r' || c == '\n') return MakeBiosKey('\r', kScanEnter);
  if (c == '\t') return MakeBiosKey('\t', kScanTab);
  if (c == 0x08 || c == 0x7F) return MakeBiosKey(0x08, kScanBackspace);
  if (c == 0) return MakeBiosKey(0, kScanCtrl2);
  if (c < 0x1B) return MakeBiosKey(c, kPrintableScan['a' + c - 1 - 0x20]);  // Ctrl+letter
  if (c < 0x20) return MakeBiosKey(c, kControlPunctScan[c - 0x1C]);
  if (c < 0x7F) return MakeBiosKey(c, kPrintableScan[c - 0x20]);
  return MakeBiosKey(c, 0);  // beyond ASCII: a character without a key
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Parameters "p1;p2" of a CSI sequence; absent ones are 1.
void Parameters(const std::string& text, int& p1, int& p2) {
  p1 = p2 = 1;
  int* target = &p1;
  bool any = false;
  int value = 0;
  for (char ch : text) {
    if (ch == ';') {
      if (any) *target = value;
      if (target == &p2) return;
      target = &p2;
      any = false;
      value = 0;
    } else if (IsDigit(static_cast<uint8_t>(ch))) {
      any = true;
      value = value * 10 + (ch - '0');
      if (value > 1000) value = 1000;
    }
  }
  if (any) *target = value;
}

// 0 when the sequence is not a key we know.
// The cursor and F1-F4 keys that CSI and SS3 sequences share; 0 for others.
BiosKey LetterKey(uint8_t final_byte, Modifier m) {
  switch (final_byte) {
    case 'A': return Grey(kUp, m);
    case 'B': return Grey(kDown, m);
    case 'C': return Grey(kRight, m);
    case 'D': return Grey(kLeft, m);
    case 'H': return Grey(kHome, m);
    case 'F': return Grey(kEnd, m);
    case 'P': case 'Q': case 'R': case 'S': return Function(final_byte - 'P' + 1, m);
    default: return 0;
  }
}

BiosKey CsiKey(const std::string& params, uint8_t final_byte) {
  int p1, p2;
  Parameters(params, p1, p2);
  const Modifier m = ModifierOf(p2);
  if (final_byte == 'Z') return MakeBiosKey(0, kScanTab);  // Shift+Tab
  if (final_byte != '~') return LetterKey(final_byte, m);
  switch (p1) {
    case 1: case 7: return Grey(kHome, m);
    case 2: return Grey(kIns, m);
    case 3: return Grey(kDel, m);
    case 4: case 8: return Grey(kEnd, m);
    case 5: return Grey(kPgUp, m);
    case 6: return Grey(kPgDn, m);
    case 11: case 12: case 13: case 14: case 15: return Function(p1 - 10, m);
    case 17: case 18: case 19: case 20: case 21: return Function(p1 - 11, m);
    case 23: case 24: return Function(p1 - 12, m);
    default: return 0;
  }
}

BiosKey Ss3Key(uint8_t final_byte, Modifier m) {
  if (final_byte == 'M') return MakeBiosKey('\r', kScanEnter);  // keypad Enter
  return LetterKey(final_byte, m);
}

BiosKey AltKey(uint8_t c) {
  if (IsDigit(c)) return MakeBiosKey(0, c == '0' ? kAltZero : static_cast<uint8_t>(kAltDigitFirst + c - '1'));
  return MakeBiosKey(0, kPrintableScan[c - 0x20]);
}

}  // namespace

BiosKey StandardBiosKey(BiosKey enhanced) {
  const uint8_t character = enhanced & 0xFF;
  const uint8_t scan = enhanced >> 8;
  return (character == kGrey && scan != 0) ? MakeBiosKey(0, scan) : enhanced;
}

void TerminalKeys::Feed(const uint8_t* bytes, size_t count, std::vector<BiosKey>& keys) {
  for (size_t i = 0; i < count; ++i) FeedByte(bytes[i], keys);
}

void TerminalKeys::FeedByte(uint8_t byte, std::vector<BiosKey>& keys) {
  if (pending_.empty()) {
    if (byte == kEsc) pending_.push_back(static_cast<char>(byte));
    else keys.push_back(PlainByte(byte));
    return;
  }
  if (pending_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      pending_.push_back(static_cast<char>(byte));
    } else if (IsLetter(byte) || IsDigit(byte)) {
      pending_.clear();
      keys.push_back(AltKey(byte));
    } else {
      // Esc, then the byte on its own (another ESC starts anew).
      pending_.clear();
      keys.push_back(MakeBiosKey(kEsc, kScanEsc));
      FeedByte(byte, keys);
    }
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (!TryComplete(keys) && pending_.size() > kLongestSequence) pending_.clear();
}

bool TerminalKeys::TryComplete(std::vector<BiosKey>& keys) {
  const std::string& p = pending_;
  BiosKey key = 0;
  if (p[1] == 'O') {
    // SS3, optionally with a modifier digit before the final byte.
    const uint8_t c = static_cast<uint8_t>(p[2]);
    if (IsDigit(c) && p.size() == 3) return false;
    key = IsDigit(c) ? Ss3Key(static_cast<uint8_t>(p[3]), ModifierOf(c - '0')) : Ss3Key(c, Modifier::kNone);
  } else if (p[2] == '[') {
    // Linux console: ESC [ [ A..E are F1..F5.
    if (p.size() == 3) return false;
    const uint8_t c = static_cast<uint8_t>(p[3]);
    if (c >= 'A' && c <= 'E') key = Function(c - 'A' + 1, Modifier::kNone);
  } else {
    const uint8_t last = static_cast<uint8_t>(p.back());
    if (last < 0x40 || last > 0x7E) {
      // Parameter and intermediate bytes continue the sequence; anything
      // else is not a sequence at all.
      if (last >= 0x20) return false;
    } else {
      key = CsiKey(p.substr(2, p.size() - 3), last);
    }
  }
  if (key) keys.push_back(key);
  pending_.clear();
  return true;
}

void TerminalKeys::CompletePending(std::vector<BiosKey>& keys) {
  if (pending_ == "\x1b") {
    keys.push_back(MakeBiosKey(kEsc, kScanEsc));
  } else if (pending_ == "\x1bO") {
    keys.push_back(AltKey('O'));
  } else if (pending_ == "\x1b[") {
    keys.push_back(MakeBiosKey(kEsc, kScanEsc));
    keys.push_back(PlainByte('['));
  }
  pending_.clear();
}

}  // namespace vpc
