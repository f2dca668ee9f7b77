// Keyboard: keystrokes read through the BIOS, translated into KeyCodes.
// A KeyCode holds the key in its low word (the character, letters
// upper-cased; or the scan code times 256 for a key without a character)
// and at most one modifier flag in its high word.
#pragma once

#include "support/types.h"

using KeyCode = uint32_t;

constexpr KeyCode KeyShift = 0x00010000;
constexpr KeyCode KeyCtrl = 0x00020000;
constexpr KeyCode KeyAlt = 0x00040000;
constexpr KeyCode KeyEsc = 27;

// Module start-up: notes whether an enhanced keyboard is present.
void KeyboardInit();
// A keystroke is waiting in the BIOS buffer; nothing is removed.
bool KeyWaiting();
// Empties the BIOS keyboard buffer.
void FlushKeyboard();
// Waits for a key (running the background-error check and the idle tasks
// meanwhile), translates it and returns it; also kept in LastKey. Hot keys
// run their procedure instead of being returned.
KeyCode ReadKey();
// Character and scan code (PC BIOS codes) to a KeyCode; 0 for no key.
KeyCode TranslateKey(uint8_t character, uint8_t scan_code);

extern KeyCode LastKey;
