// The recording test platform: the hardware half of platform.h over plain
// data that the tests set and inspect.
#include "tests/common/fake_hw.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <deque>
#include <map>

namespace fake_hw {
namespace {

// What a port reads as until a test or the code under test gives it a value.
constexpr uint8_t kEmptyBus = 0xFF;
// Each vector starts with an address of its own, four apart: vector 0Ch holds C8000030h. A vector
// restored to the wrong slot is thus noticed.
constexpr platform::CodeAddress kVectorBase = 0xC8000000u;
// Stub n has address base + n, well away from the original vectors, so Deliver can tell an
// installed stub from an untouched entry.
constexpr platform::CodeAddress kStubBase = 0x57B00000u;
constexpr uint8_t kStubCount = 8;
constexpr uint8_t kDefaultAttribute = 0x1F;

// Everything the fake remembers sits in this one struct, so that Reset can replace it whole. A new
// member needs an initial value here and nothing in Reset.
struct State {
  std::vector<Access> log;
  std::map<uint16_t, uint8_t> registers;
  // Values queued per port; PortIn uses them up before it falls back to the register.
  std::map<uint16_t, std::deque<uint8_t>> scripts;
  bool interrupts = true;
  platform::CodeAddress vectors[256] = {};
  uint32_t ticks = 0;
  // The clock moves on by this much at each read, so a loop waiting for a time ends without real
  // waiting.
  uint32_t tick_step = 1;
  uint32_t tick_reads = 0;
  uint32_t idles = 0;
  uint32_t last_wake_tick = 0;
  std::function<void()> tick_hook;
  // 0 stands for no line.
  uint16_t hung_up_line = 0;
  bool line_rate_answer = true;
  std::vector<std::string> line_rates;
  // Equal head and tail mean an empty buffer. Both are offsets in bytes, while key_words has one
  // element per two bytes.
  uint16_t key_head = kKeyBufferStart;
  uint16_t key_tail = kKeyBufferStart;
  uint16_t key_words[(kKeyBufferEnd - kKeyBufferStart) / 2] = {};
  bool enhanced = false;
  int bios_reads = 0;
  int enhanced_reads = 0;
  bool tail_written_with_interrupts_off = false;
  int console_polls = 0;
  std::function<void()> poll_hook;
  uint8_t cursor_start = 6, cursor_end = 7;
  uint8_t column = 0, row = 0;
  int cursor_moves = 0;
  uint8_t attribute = kDefaultAttribute;
  uint8_t attribute_at_move = 0;

  State() {
    for (unsigned v = 0; v < 256; ++v) vectors[v] = kVectorBase + v * 4u;
  }
};

State& S() {
  static State state;
  return state;
}

// Pads to at least the given digits and never cuts: 3F8h with two digits stays "3F8".
std::string Hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

void Record(Op op, uint16_t port, uint16_t value) { S().log.push_back(Access{op, port, value}); }

uint16_t NextKeyOffset(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset == kKeyBufferEnd ? kKeyBufferStart : offset;
}

uint16_t PopKey() {
  State& s = S();
  if (s.key_head == s.key_tail) {
    // ADD_FAILURE marks the test as failed but does not leave the function, hence the return of a
    // made-up key.
    ADD_FAILURE() << "BIOS key read with an empty buffer";
    return 0;
  }
  const uint16_t key = s.key_words[(s.key_head - kKeyBufferStart) / 2];
  s.key_head = NextKeyOffset(s.key_head);
  return key;
}

}  // namespace

void Reset() {
  // The new State runs its constructor, which puts the original vectors back; hooks and scripts
  // are dropped too.
  S() = State{};
}

const std::vector<Access>& Log() { return S().log; }
void ClearLog() { S().log.clear(); }

// A byte 1 written to port 3F9h reads "out 3F9h,01h"; word writes show four digits of value.
std::string Format(const Access& a) {
  switch (a.op) {
    case Op::kIn: return "in " + Hex(a.port, 2) + "h";
    case Op::kOut: return "out " + Hex(a.port, 2) + "h," + Hex(a.value, 2) + "h";
    case Op::kOutWord: return "outw " + Hex(a.port, 2) + "h," + Hex(a.value, 4) + "h";
    case Op::kCli: return "cli";
    case Op::kSti: return "sti";
  }
  return "?";
}

std::vector<std::string> Trace() {
  std::vector<std::string> out;
  for (const Access& a : S().log) out.push_back(Format(a));
  return out;
}

// Leaves out reads and interrupt switching, so a test can check what was programmed regardless of
// how often a port was polled.
std::vector<std::string> Writes() {
  std::vector<std::string> out;
  for (const Access& a : S().log) {
    if (a.op == Op::kOut || a.op == Op::kOutWord) out.push_back(Format(a));
  }
  return out;
}

void SetRegister(uint16_t port, uint8_t value) { S().registers[port] = value; }

uint8_t Register(uint16_t port) {
  auto it = S().registers.find(port);
  // Looked up with find, because operator[] would add an entry of 0 and hide the empty bus value.
  return it == S().registers.end() ? kEmptyBus : it->second;
}

void ScriptReads(uint16_t port, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) S().scripts[port].push_back(v);
}

// Lets a test check that the code consumed all it had scripted.
size_t PendingReads(uint16_t port) {
  auto it = S().scripts.find(port);
  return it == S().scripts.end() ? 0 : it->second.size();
}

bool InterruptsEnabled() { return S().interrupts; }

// Calculated rather than read from the table, so it still holds after a handler has been
// installed.
platform::CodeAddress OriginalVector(uint8_t vector) { return kVectorBase + vector * 4u; }
platform::CodeAddress Vector(uint8_t vector) { return S().vectors[vector]; }

// Runs the stub the vector points to, with interrupts off as on a real interrupt, and returns
// false without running anything if it points elsewhere. The flag is set directly, so delivery
// itself adds no cli or sti to the log.
bool Deliver(uint8_t vector) {
  const platform::CodeAddress handler = S().vectors[vector];
  if (handler < kStubBase || handler >= kStubBase + kStubCount) return false;
  const bool was = S().interrupts;
  S().interrupts = false;
  RunIrqStub(static_cast<uint8_t>(handler - kStubBase));
  // Puts back the state from before, even if the handler enabled interrupts itself.
  S().interrupts = was;
  return true;
}

void SetTicks(uint32_t ticks) { S().ticks = ticks; }
// Unlike BiosTickCount, this neither moves the clock nor runs the hook.
uint32_t Ticks() { return S().ticks; }
void SetTickStep(uint32_t step) { S().tick_step = step; }
void SetTickReadHook(std::function<void()> hook) { S().tick_hook = std::move(hook); }
uint32_t TickReads() { return S().tick_reads; }
void SetHungUpLine(uint16_t uart_base) { S().hung_up_line = uart_base; }
void SetLineRateAnswer(bool taken) { S().line_rate_answer = taken; }
std::vector<std::string> LineRates() { return S().line_rates; }
uint32_t Idles() { return S().idles; }
uint32_t LastWakeTick() { return S().last_wake_tick; }

void PushKey(uint16_t key) {
  State& s = S();
  // One slot always stays free, since a full buffer would otherwise look empty. On failure
  // ASSERT_NE returns, and the key is not stored.
  ASSERT_NE(NextKeyOffset(s.key_tail), s.key_head) << "keyboard buffer full";
  s.key_words[(s.key_tail - kKeyBufferStart) / 2] = key;
  s.key_tail = NextKeyOffset(s.key_tail);
}
void PushKey(uint8_t character, uint8_t scan_code) {
  PushKey(static_cast<uint16_t>(scan_code << 8 | character));
}
size_t KeysQueued() {
  const State& s = S();
  // When the tail has wrapped round, the buffer size is added first. With the head two words
  // before the end and the tail one word past the start, the result is 3 keys.
  const unsigned bytes = s.key_tail >= s.key_head
                             ? s.key_tail - s.key_head
                             : s.key_tail + (kKeyBufferEnd - kKeyBufferStart) - s.key_head;
  return bytes / 2;
}
void SetEnhancedKeyboard(bool present) { S().enhanced = present; }
int BiosKeyReads() { return S().bios_reads; }
int EnhancedKeyReads() { return S().enhanced_reads; }
bool TailWrittenWithInterruptsOff() { return S().tail_written_with_interrupts_off; }
int ConsolePolls() { return S().console_polls; }
void SetConsolePollHook(std::function<void()> hook) { S().poll_hook = std::move(hook); }

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  S().cursor_start = start_line;
  S().cursor_end = end_line;
}
uint8_t CursorStart() { return S().cursor_start; }
uint8_t CursorEnd() { return S().cursor_end; }
uint8_t CursorColumn() { return S().column; }
uint8_t CursorRow() { return S().row; }
int CursorMoves() { return S().cursor_moves; }
uint8_t TextAttribute() { return S().attribute; }
uint8_t AttributeAtMove() { return S().attribute_at_move; }

}  // namespace fake_hw

namespace platform {

using fake_hw::Op;
using fake_hw::S;

uint8_t PortIn(uint16_t port) {
  uint8_t value = fake_hw::Register(port);
  auto it = S().scripts.find(port);
  // A used-up script stays in the map as an empty queue, on which front() would be undefined.
  if (it != S().scripts.end() && !it->second.empty()) {
    value = it->second.front();
    it->second.pop_front();
  }
  // Logged after the choice, so the trace shows the value the caller really got.
  fake_hw::Record(Op::kIn, port, value);
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  fake_hw::Record(Op::kOut, port, value);
  S().registers[port] = value;
}

void PortOutWord(uint16_t port, uint16_t value) {
  fake_hw::Record(Op::kOutWord, port, value);
  // Low byte to the port, high byte to the next: 1234h to port 3D4h leaves 34h there and 12h in
  // 3D5h. The log keeps it as one access.
  S().registers[port] = static_cast<uint8_t>(value & 0xFF);
  S().registers[static_cast<uint16_t>(port + 1)] = static_cast<uint8_t>(value >> 8);
}

void DisableInterrupts() {
  fake_hw::Record(Op::kCli, 0, 0);
  S().interrupts = false;
}

void EnableInterrupts() {
  fake_hw::Record(Op::kSti, 0, 0);
  S().interrupts = true;
}

CodeAddress GetInterruptVector(uint8_t vector) { return S().vectors[vector]; }
void SetInterruptVector(uint8_t vector, CodeAddress handler) { S().vectors[vector] = handler; }
CodeAddress IrqStubAddress(uint8_t index) { return fake_hw::kStubBase + index; }

// Base 0 is ruled out first, as it would match the initial value that means no line.
bool LineHungUp(uint16_t uart_base) { return uart_base != 0 && uart_base == S().hung_up_line; }

bool SetLineRate(uint16_t uart_base, int32_t rate) {
  // The log's length shows where among the port accesses the rate was set: "3F8h 9600 after 4"
  // means after four entries. It is recorded even when the answer is false.
  S().line_rates.push_back(fake_hw::Hex(uart_base, 3) + "h " + std::to_string(rate) + " after " +
                           std::to_string(S().log.size()));
  return S().line_rate_answer;
}

uint32_t BiosTickCount() {
  ++S().tick_reads;
  // Runs before the clock is read, so a time set by the hook is already returned by this call.
  if (S().tick_hook) S().tick_hook();
  const uint32_t now = S().ticks;
  S().ticks += S().tick_step;
  return now;
}

// Leaves the clock alone; time passes through BiosTickCount only.
void Idle(uint32_t wake_tick) {
  ++S().idles;
  S().last_wake_tick = wake_tick;
}

uint16_t KeyBufferHead() { return S().key_head; }
uint16_t KeyBufferTail() { return S().key_tail; }
void SetKeyBufferTail(uint16_t tail) {
  // Stays set until Reset, so one such write is enough.
  if (!S().interrupts) S().tail_written_with_interrupts_off = true;
  S().key_tail = tail;
}
bool EnhancedKeyboardFlag() { return S().enhanced; }
uint16_t BiosReadKey() {
  ++S().bios_reads;
  return fake_hw::PopKey();
}
uint16_t BiosReadEnhancedKey() {
  ++S().enhanced_reads;
  return fake_hw::PopKey();
}

void GetCursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = S().cursor_start;
  end_line = S().cursor_end;
}
void SetCursorShape(uint8_t start_line, uint8_t end_line) { fake_hw::SetCursorShape(start_line, end_line); }

bool ConsoleKeyAvailable() {
  ++S().console_polls;
  // Runs before the check, so a key the hook pushes is seen by this same poll.
  if (S().poll_hook) S().poll_hook();
  return S().key_head != S().key_tail;
}
void ConsoleMoveCursor(uint8_t column, uint8_t row) {
  ++S().cursor_moves;
  S().column = column;
  S().row = row;
  // Remembers the colour in force at the move, which a later change of attribute would otherwise
  // hide.
  S().attribute_at_move = S().attribute;
}
uint8_t ConsoleTextAttribute() { return S().attribute; }
void SetConsoleTextAttribute(uint8_t attribute) { S().attribute = attribute; }

}  // namespace platform
