// The BIOS data area (read through FS) and the BIOS keyboard and video
// services.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

namespace platform {

namespace {
// Real-mode segment: 0x40 times 16 is linear address 0x400, so the keyboard buffer's head word at
// offset 0x1A lies at 0x41A.
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kKeyBufferHead = 0x1A;
constexpr uint16_t kKeyBufferTail = 0x1C;
constexpr uint16_t kActiveVideoPage = 0x62;
constexpr uint16_t kKeyboardStatus3 = 0x96;
constexpr uint8_t kEnhancedKeyboard = 0x10;

constexpr uint16_t kReadKey = 0x0000;
constexpr uint16_t kReadEnhancedKey = 0x1000;
constexpr uint16_t kSetCursorShape = 0x0100;
constexpr uint16_t kGetCursor = 0x0300;

// BIOS takes the function number in AH, so the constants carry it in their high byte with AL zero.
// The call blocks until a key is there and removes it; the result holds the scan code in the high
// byte and the character in the low one.
uint16_t KeyboardService(uint16_t function) {
  uint16_t key;
  asm volatile("int $0x16" : "=a"(key) : "a"(function) : "cc", "memory");
  return key;
}
}  // namespace

uint32_t BiosTickCount() {
  // One 32-bit load is one instruction, and the timer interrupt can only
  // come between instructions, so low and high word always belong together.
  uint32_t ticks;
  asm volatile("movw %w1, %%fs\n\tmovl %%fs:0x6C, %0" : "=r"(ticks) : "r"(kBiosDataSegment) : "memory");
  return ticks;
}

uint16_t KeyBufferHead() { return dos::PeekWord(kBiosDataSegment, kKeyBufferHead); }
uint16_t KeyBufferTail() { return dos::PeekWord(kBiosDataSegment, kKeyBufferTail); }
// Head and tail are offsets into a ring buffer that is empty when they are equal, so storing the
// head here discards the waiting keys.
void SetKeyBufferTail(uint16_t tail) { dos::PokeWord(kBiosDataSegment, kKeyBufferTail, tail); }

bool EnhancedKeyboardFlag() {
  return (dos::PeekByte(kBiosDataSegment, kKeyboardStatus3) & kEnhancedKeyboard) != 0;
}

uint16_t BiosReadKey() { return KeyboardService(kReadKey); }
uint16_t BiosReadEnhancedKey() { return KeyboardService(kReadEnhancedKey); }

void GetCursorShape(uint8_t& start_line, uint8_t& end_line) {
  uint16_t lines;
  uint16_t position;
  // The service wants the page in BH, hence the shift: page 1 becomes 0x0100.
  uint16_t page = static_cast<uint16_t>(dos::PeekByte(kBiosDataSegment, kActiveVideoPage) << 8);
  uint16_t function = kGetCursor;
  // The cursor position in DX is not used, but it must be named as an output because the BIOS
  // overwrites that register.
  asm volatile("int $0x10" : "+a"(function), "=c"(lines), "=d"(position) : "b"(page) : "cc", "memory");
  start_line = static_cast<uint8_t>(lines >> 8);
  end_line = static_cast<uint8_t>(lines);
}

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  uint16_t function = kSetCursorShape;
  // CH takes the start line and CL the end line: 6 and 7 give 0x0607.
  uint16_t lines = static_cast<uint16_t>(start_line << 8 | end_line);
  asm volatile("int $0x10" : "+a"(function), "+c"(lines) : : "cc", "memory");
}

}  // namespace platform
