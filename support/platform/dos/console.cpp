// The console: DOS's Ctrl-Break checking switched off for the run, key
// availability, cursor position and the current text attribute.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

namespace platform {

namespace {
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kActiveVideoPage = 0x62;
constexpr uint16_t kGetBreakCheck = 0x3300;
constexpr uint16_t kSetBreakCheck = 0x3301;
constexpr uint16_t kKeyStatus = 0x0100;
constexpr uint16_t kEnhancedKeyStatus = 0x1100;
constexpr uint16_t kSetCursorPosition = 0x0200;
constexpr uint16_t kReadCharAndAttribute = 0x0800;
constexpr uint8_t kDefaultAttribute = 7;

uint8_t saved_break_check = 0;
ExitProc kept_exit = nullptr;
uint8_t text_attribute = kDefaultAttribute;

uint16_t VideoPage() { return static_cast<uint16_t>(dos::PeekByte(kBiosDataSegment, kActiveVideoPage) << 8); }

// DOS reads the new state from DL; 0 turns the checking off.
void SetBreakCheck(uint8_t state) {
  dos::Registers r = dos::Call(kSetBreakCheck);
  r.dx = state;
  dos::Run(r);
}

void RestoreBreakCheckAtExit() {
  // Unlinks this procedure by putting back the one that ConsoleInit displaced.
  ExitSlot = kept_exit;
  SetBreakCheck(saved_break_check);
}
}  // namespace

void ConsoleInit() {
  dos::Registers r = dos::Call(kGetBreakCheck);
  dos::Run(r);
  // The old state comes back in DL and must be kept before the next line overwrites it in DOS. A
  // second ConsoleInit would save 0 instead and chain the exit procedure to itself.
  saved_break_check = static_cast<uint8_t>(r.dx);
  SetBreakCheck(0);
  kept_exit = ExitSlot;
  ExitSlot = RestoreBreakCheckAtExit;

  uint16_t function = kReadCharAndAttribute;
  asm volatile("int $0x10" : "+a"(function) : "b"(VideoPage()) : "cc", "memory");
  // The BIOS returns the attribute in AH and the character under the cursor in AL.
  uint8_t attribute = static_cast<uint8_t>(function >> 8);
  // Black on black would make our own texts invisible; a blank screen
  // cell often reads that way.
  text_attribute = attribute != 0 ? attribute : kDefaultAttribute;
}

bool ConsoleKeyAvailable() {
  // The older status service passes over keys that only enhanced keyboards have, such as F11. Both
  // services set the zero flag when no key waits and leave a waiting key in the buffer.
  uint16_t function = EnhancedKeyboardFlag() ? kEnhancedKeyStatus : kKeyStatus;
  bool none;
  asm volatile("int $0x16" : "+a"(function), "=@ccz"(none) : : "memory");
  return !none;
}

void ConsoleMoveCursor(uint8_t column, uint8_t row) {
  uint16_t function = kSetCursorPosition;
  // Callers count from 1, the BIOS from 0: column 80, row 25 gives 0x184F. The inner cast keeps a
  // column of 0 from spilling into the row byte.
  uint16_t position = static_cast<uint16_t>((row - 1) << 8 | static_cast<uint8_t>(column - 1));
  asm volatile("int $0x10" : "+a"(function) : "b"(VideoPage()), "d"(position) : "cc", "memory");
}

uint8_t ConsoleTextAttribute() { return text_attribute; }
// Changes the stored value only; nothing on the screen is recoloured.
void SetConsoleTextAttribute(uint8_t attribute) { text_attribute = attribute; }

}  // namespace platform
