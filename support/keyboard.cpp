// Keyboard: BIOS keystrokes to KeyCodes, the waiting read with its idle
// tasks and hot keys.
#include "support/keyboard.h"

#include "support/fatal_report.h"
#include "support/platform/platform.h"
#include "support/strings.h"

bool EnhancedKeyboard = false;
KeyCode LastKey = 0;
bool KeepTypeAhead = true;
bool SkipNextRead = false;
bool HotKeysEnabled = false;
HotKeyEntry* HotKeys = nullptr;
bool IdleTasksEnabled = false;
IdleTaskEntry* IdleTasks = nullptr;

namespace {

// An enhanced keyboard marks the grey cursor-block keys with this character.
constexpr uint8_t kGreyKeyPrefix = 0xE0;
constexpr uint8_t kCharDelete = 0x7F;
constexpr uint8_t kCharLastControl = 0x1F;
constexpr KeyCode kBackspace = 8;
constexpr KeyCode kTab = 9;

constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanBackspace = 0x0E;

// Letters of the letter keys, from scan code 10h to 32h; 0 in the gaps.
constexpr uint8_t kAltLettersFirst = 0x10;
constexpr uint8_t kAltLettersLast = 0x32;
constexpr char kAltLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";

// The digit row as Alt gives it: scan codes 78h .. 81h.
constexpr uint8_t kAltDigitsFirst = 0x78;
constexpr uint8_t kAltDigitsLast = 0x81;
constexpr char kAltDigits[] = "1234567890";

// Function keys with a modifier: their scan codes and the distance to the
// plain key's scan code.
struct FunctionKeyRange {
  uint8_t first;
  uint8_t last;
  uint8_t offset;
  KeyCode flag;
};
constexpr FunctionKeyRange kFunctionKeys[] = {
    {0x54, 0x5D, 0x19, KeyShift},  // Shift+F1 .. F10
    {0x5E, 0x67, 0x23, KeyCtrl},   // Ctrl+F1 .. F10
    {0x68, 0x71, 0x2D, KeyAlt},    // Alt+F1 .. F10
    {0x87, 0x88, 0x02, KeyShift},  // Shift+F11, F12
    {0x89, 0x8A, 0x04, KeyCtrl},   // Ctrl+F11, F12
    {0x8B, 0x8C, 0x06, KeyAlt},    // Alt+F11, F12
};

// The cursor block with Ctrl and with Alt reports scan codes of its own.
struct CursorKey {
  uint8_t ctrl_scan;
  uint8_t alt_scan;
  uint8_t plain_scan;
};
constexpr CursorKey kCursorKeys[] = {
    {0x77, 0x97, 0x47},  // Home
    {0x8D, 0x98, 0x48},  // Up
    {0x84, 0x99, 0x49},  // PgUp
    {0x73, 0x9B, 0x4B},  // Left
    {0x74, 0x9D, 0x4D},  // Right
    {0x75, 0x9F, 0x4F},  // End
    {0x91, 0xA0, 0x50},  // Down
    {0x76, 0xA1, 0x51},  // PgDn
    {0x92, 0xA2, 0x52},  // Ins
    {0x93, 0xA3, 0x53},  // Del
};

constexpr KeyCode ScanKey(uint8_t scan_code) { return static_cast<KeyCode>(scan_code) << 8; }

char AltLetter(uint8_t scan_code) {
  if (scan_code < kAltLettersFirst || scan_code > kAltLettersLast) return 0;
  return kAltLetters[scan_code - kAltLettersFirst];
}

bool IsAltDigit(uint8_t scan_code) {
  return scan_code >= kAltDigitsFirst && scan_code <= kAltDigitsLast;
}

KeyCode AltDigit(uint8_t scan_code) {
  return static_cast<uint8_t>(kAltDigits[scan_code - kAltDigitsFirst]) | KeyAlt;
}

KeyCode TranslateLetterKey(uint8_t character, char letter) {
  if (character == 0) return static_cast<uint8_t>(letter) | KeyAlt;
  if (character <= kCharLastControl) return static_cast<uint8_t>(letter) | KeyCtrl;
  if (character >= 'A' && character <= 'Z') return character | KeyShift;
  if (character >= 'a' && character <= 'z') {
    return static_cast<uint8_t>(UpCaseChar(static_cast<char>(character)));
  }
  return 0;
}

KeyCode TranslateExtendedKey(uint8_t scan_code) {
  if (IsAltDigit(scan_code)) return AltDigit(scan_code);
  for (const FunctionKeyRange& range : kFunctionKeys) {
    if (scan_code >= range.first && scan_code <= range.last) {
      return ScanKey(static_cast<uint8_t>(scan_code - range.offset)) | range.flag;
    }
  }
  if (scan_code == kScanTab) return kTab | KeyShift;
  for (const CursorKey& key : kCursorKeys) {
    if (scan_code == key.ctrl_scan) return ScanKey(key.plain_scan) | KeyCtrl;
    if (scan_code == key.alt_scan) return ScanKey(key.plain_scan) | KeyAlt;
  }
  return ScanKey(scan_code);
}

KeyCode TranslateCharacterKey(uint8_t character, uint8_t scan_code) {
  if (scan_code == kScanBackspace) {
    return character == kCharDelete ? kBackspace | KeyCtrl : kBackspace;
  }
  if (IsAltDigit(scan_code)) return AltDigit(scan_code);
  return character;
}

}  // namespace

void KeyboardInit() { EnhancedKeyboard = platform::EnhancedKeyboardFlag(); }

bool KeyWaiting() { return platform::KeyBufferTail() != platform::KeyBufferHead(); }

void FlushKeyboard() {
  // The BIOS keyboard interrupt moves the tail at any moment.
  platform::DisableInterrupts();
  platform::SetKeyBufferTail(platform::KeyBufferHead());
  platform::EnableInterrupts();
}

void ReadRawKey(uint8_t& character, uint8_t& scan_code) {
  const uint16_t key = EnhancedKeyboard ? platform::BiosReadEnhancedKey() : platform::BiosReadKey();
  character = static_cast<uint8_t>(key & 0xFF);
  scan_code = static_cast<uint8_t>(key >> 8);
}

KeyCode TranslateKey(uint8_t character, uint8_t scan_code) {
  const char letter = AltLetter(scan_code);
  if (letter != 0) return TranslateLetterKey(character, letter);
  if (character == 0) return TranslateExtendedKey(scan_code);
  return TranslateCharacterKey(character, scan_code);
}

bool DispatchHotKey(KeyCode key) {
  if (!HotKeysEnabled) return false;
  for (HotKeyEntry* entry = HotKeys; entry != nullptr; entry = entry->Next) {
    if (entry->Key == key) {
      entry->Proc();
      return true;
    }
  }
  return false;
}

void RunIdleTasks() {
  if (!IdleTasksEnabled) return;
  IdleTaskEntry* entry = IdleTasks;
  while (entry != nullptr) {
    // The successor is read only after the call, which may relink the list.
    entry->Proc();
    entry = entry->Next;
  }
}

KeyCode ReadKey() {
  for (;;) {
    if (SkipNextRead) {
      SkipNextRead = false;
      return LastKey;
    }
    if (!KeepTypeAhead) FlushKeyboard();
    do {
      CheckBackgroundError();
      RunIdleTasks();
    } while (!platform::ConsoleKeyAvailable());
    uint8_t character;
    uint8_t scan_code;
    ReadRawKey(character, scan_code);
    if (character == kGreyKeyPrefix && scan_code != 0) character = 0;
    LastKey = TranslateKey(character, scan_code);
    if (!DispatchHotKey(LastKey)) return LastKey;
  }
}
