// The fake hardware half of the platform; see fake_hardware.h.
#include "tests/keyboard/fake_hardware.h"

#include <gtest/gtest.h>

#include "support/platform/platform.h"

namespace fake {

// Answers the platform calls from one shared record, hw, which tests set up and inspect. PushKey
// stores at the tail of the key ring and both BIOS reads take from its head, each counting its own
// calls. Without a Reset between tests, keys and counters carry over.
Hardware hw;

void Reset() { hw = Hardware(); }

namespace {
// Steps one word and wraps: after 3Ch comes 3Eh, the end, so 1Eh is returned.
uint16_t Next(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset == kBufferEnd ? kBufferStart : offset;
}

uint16_t TakeKey() {
  if (hw.head == hw.tail) {
    // The BIOS would wait for ever; no caller may read an empty buffer.
    ADD_FAILURE() << "BIOS key read with an empty buffer";
    return 0;
  }
  const uint16_t key = hw.words[(hw.head - kBufferStart) / 2];
  hw.head = Next(hw.head);
  return key;
}
}  // namespace

void PushKey(uint8_t character, uint8_t scan_code) {
  // Equal offsets mean empty, so one word stays free and 15 keys fit; a failed assertion returns
  // with the buffer unchanged.
  ASSERT_NE(Next(hw.tail), hw.head) << "keyboard buffer full";
  hw.words[(hw.tail - kBufferStart) / 2] = static_cast<uint16_t>(scan_code << 8 | character);
  hw.tail = Next(hw.tail);
}

int KeysWaiting() {
  // Wrapped case: head 3Ah and tail 20h give 20h + 20h - 3Ah = 6 bytes, 3 keys.
  const int bytes = hw.tail >= hw.head ? hw.tail - hw.head : hw.tail + (kBufferEnd - kBufferStart) - hw.head;
  return bytes / 2;
}

}  // namespace fake

namespace platform {

using fake::hw;

void DisableInterrupts() { hw.interrupts_enabled = false; }
void EnableInterrupts() { hw.interrupts_enabled = true; }
uint32_t BiosTickCount() { return hw.tick_count; }
void Idle(uint32_t) {}
uint16_t KeyBufferHead() { return hw.head; }
uint16_t KeyBufferTail() { return hw.tail; }
void SetKeyBufferTail(uint16_t tail) {
  // Stays set until Reset, even if a later write comes with interrupts on.
  if (!hw.interrupts_enabled) hw.tail_written_with_interrupts_off = true;
  hw.tail = tail;
}
bool EnhancedKeyboardFlag() { return hw.enhanced_keyboard; }
uint16_t BiosReadKey() {
  ++hw.bios_reads;
  return fake::TakeKey();
}
uint16_t BiosReadEnhancedKey() {
  ++hw.enhanced_reads;
  return fake::TakeKey();
}
void GetCursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = hw.cursor_start;
  end_line = hw.cursor_end;
}
void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  hw.cursor_start = start_line;
  hw.cursor_end = end_line;
}
bool ConsoleKeyAvailable() {
  ++hw.console_polls;
  // A key pushed by this hook is already seen by the comparison below.
  if (hw.on_poll) hw.on_poll();
  return hw.head != hw.tail;
}
void ConsoleMoveCursor(uint8_t column, uint8_t row) {
  ++hw.cursor_moves;
  hw.moved_column = column;
  hw.moved_row = row;
  // Kept apart because text_attribute may change after the move.
  hw.attribute_at_move = hw.text_attribute;
}
uint8_t ConsoleTextAttribute() { return hw.text_attribute; }
void SetConsoleTextAttribute(uint8_t attribute) { hw.text_attribute = attribute; }

}  // namespace platform

// The virtual PC is not brought up in these tests: nothing to restore.
namespace host {
void StopVirtualPc() {}
}  // namespace host
