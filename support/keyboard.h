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

// Reads one keystroke through the BIOS (the enhanced service when an
// enhanced keyboard is present), waiting for it and removing it.
void ReadRawKey(uint8_t& character, uint8_t& scan_code);
// Runs the procedure of the first hot key registered for exactly this key
// and returns true; false when hot keys are off or none matches.
bool DispatchHotKey(KeyCode key);
// Runs every idle task in list order, when idle tasks are on.
void RunIdleTasks();

// A procedure run by a hot key or as an idle task.
using KeyboardProc = void (*)();

// Entries of the hot-key and idle-task lists live in their owner's storage.
struct HotKeyEntry {
  KeyboardProc Proc;
  KeyCode Key;
  HotKeyEntry* Next;
};
struct IdleTaskEntry {
  KeyboardProc Proc;
  IdleTaskEntry* Next;
};

// Module settings, at their initial values for the whole run unless a
// caller changes them.
extern bool EnhancedKeyboard;   // read keys with the enhanced BIOS service
extern bool KeepTypeAhead;      // true; false: flush the buffer before each wait
extern bool SkipNextRead;       // false; true: the next ReadKey returns LastKey
extern bool HotKeysEnabled;     // false
extern HotKeyEntry* HotKeys;    // empty
extern bool IdleTasksEnabled;   // false
extern IdleTaskEntry* IdleTasks;  // empty
