// A controllable stand-in for the hardware half of the platform that the
// keyboard, tick timer and error report use: the tick count, the BIOS
// keyboard buffer and its read services, the cursor and the text attribute.
#pragma once

#include <cstdint>
#include <functional>

namespace fake {

// The BIOS keyboard buffer of 16 words at 0040:001E, with head and tail
// offsets as the BIOS keeps them.
constexpr uint16_t kBufferStart = 0x1E;
constexpr uint16_t kBufferEnd = 0x3E;

struct Hardware {
  uint32_t tick_count = 0;
  bool enhanced_keyboard = false;
  uint16_t head = kBufferStart;
  uint16_t tail = kBufferStart;
  uint16_t words[(kBufferEnd - kBufferStart) / 2] = {};
  int bios_reads = 0;
  int enhanced_reads = 0;
  int console_polls = 0;
  bool interrupts_enabled = true;
  bool tail_written_with_interrupts_off = false;
  uint8_t cursor_start = 0x06;
  uint8_t cursor_end = 0x07;
  uint8_t text_attribute = 0x1F;
  int cursor_moves = 0;
  uint8_t moved_column = 0;
  uint8_t moved_row = 0;
  uint8_t attribute_at_move = 0;
  // Called at each ConsoleKeyAvailable, before it answers.
  std::function<void()> on_poll;
};

extern Hardware hw;

// Back to the state above: empty buffer, count 0, attribute 1Fh.
void Reset();
// Stores a keystroke as the BIOS keyboard interrupt would.
void PushKey(uint8_t character, uint8_t scan_code);
// Keystrokes in the buffer.
int KeysWaiting();

}  // namespace fake
