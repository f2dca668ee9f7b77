// The hardware, BIOS and console operations of the Linux platform, each a
// call into the virtual PC.
#include <type_traits>

#include "support/platform/host/vpc/machine.h"
#include "support/platform/host/vpc/terminal_keys.h"
#include "support/platform/platform.h"

namespace platform {

using vpc::TheMachine;

namespace {

// A platform call as the machine sees one: pending signals are acted on
// first, pending interrupts run before it returns.
template <typename Body>
auto Call(Body body) {
  vpc::Machine& m = TheMachine();
  m.Enter();
  if constexpr (std::is_void_v<decltype(body(m))>) {
    body(m);
    m.Leave();
  } else {
    const auto result = body(m);
    m.Leave();
    return result;
  }
}

// The console's exit procedure: the terminal as it was, then the chain.
ExitProc console_kept_exit = nullptr;
void ConsoleExit() {
  TheMachine().RestoreKeyboard();
  ExitSlot = console_kept_exit;
}

// Around every byte the program takes: with no signal waiting, clearing
// the flag delivers nothing, and setting it only what is pending.
void SetInterruptFlag(bool on) {
  vpc::Machine* const m = vpc::detail::machine;
  if (m == nullptr || vpc::SignalRecorded()) {
    Call([on](vpc::Machine& machine) { machine.SetInterruptFlag(on); });
    return;
  }
  m->SetInterruptFlag(on);
  if (on) m->Leave();
}

// Every read the speed path does not answer.
[[gnu::noinline]] uint8_t ModelPortIn(uint16_t address) {
  return Call([&](vpc::Machine& m) { return m.In(address); });
}

}  // namespace

// The driver's reads of LSR and RBR for every byte it moves take the speed
// path (Uart16550::FastRead). Such a read changes no interrupt request, and
// the call before it left none to deliver, so it needs no Leave. Expanded
// into the driver at link time, which the inliner's growth limits alone
// refuse; a build without link-time optimisation keeps the call (hence the
// warning's silence).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] uint8_t PortIn(uint16_t address) {
  vpc::Machine* const m = vpc::detail::machine;
  uint8_t value;
  if (m == nullptr || vpc::SignalRecorded() || !m->FastIn(address, value)) return ModelPortIn(address);
  return value;
}
#pragma GCC diagnostic pop

void PortOut(uint16_t address, uint8_t value) {
  Call([&](vpc::Machine& m) { m.Out(address, value); });
}

void PortOutWord(uint16_t address, uint16_t value) {
  // One OUT instruction: no interrupt between the two bytes.
  Call([&](vpc::Machine& m) {
    m.Out(address, static_cast<uint8_t>(value & 0xFF));
    m.Out(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
  });
}

void DisableInterrupts() { SetInterruptFlag(false); }

void EnableInterrupts() { SetInterruptFlag(true); }

CodeAddress GetInterruptVector(uint8_t vector) {
  return Call([&](vpc::Machine& m) { return m.Vector(vector); });
}

void SetInterruptVector(uint8_t vector, CodeAddress handler) {
  Call([&](vpc::Machine& m) { m.SetVector(vector, handler); });
}

CodeAddress IrqStubAddress(uint8_t index) { return vpc::kStubBase + index * vpc::kStubSpacing; }

bool LineHungUp(uint16_t uart_base) {
  return Call([&](vpc::Machine& m) { return m.LineHungUp(uart_base); });
}

bool SetLineRate(uint16_t uart_base, int32_t rate) {
  return Call([&](vpc::Machine& m) { return m.SetLineRate(uart_base, rate); });
}

uint32_t BiosTickCount() {
  return Call([](vpc::Machine& m) { return m.TickCount(); });
}

uint16_t KeyBufferHead() {
  return Call([](vpc::Machine& m) { return m.KeyHead(); });
}

uint16_t KeyBufferTail() {
  return Call([](vpc::Machine& m) { return m.KeyTail(); });
}

void SetKeyBufferTail(uint16_t tail) {
  Call([&](vpc::Machine& m) { m.SetKeyTail(tail); });
}

bool EnhancedKeyboardFlag() { return true; }

uint16_t BiosReadKey() {
  return Call([](vpc::Machine& m) { return vpc::StandardBiosKey(m.ReadKey()); });
}

uint16_t BiosReadEnhancedKey() {
  return Call([](vpc::Machine& m) { return m.ReadKey(); });
}

void GetCursorShape(uint8_t& start_line, uint8_t& end_line) {
  TheMachine().Screen().GetCursorShape(start_line, end_line);
}

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  TheMachine().Screen().SetCursorShape(start_line, end_line);
}

void ConsoleInit() {
  console_kept_exit = ExitSlot;
  ExitSlot = ConsoleExit;
}

bool ConsoleKeyAvailable() {
  return Call([](vpc::Machine& m) { return m.KeyAvailable(); });
}

void ConsoleMoveCursor(uint8_t column, uint8_t row) { TheMachine().Screen().MoveCursor(column, row); }

uint8_t ConsoleTextAttribute() { return TheMachine().Screen().TextAttribute(); }

void SetConsoleTextAttribute(uint8_t attribute) { TheMachine().Screen().SetTextAttribute(attribute); }

}  // namespace platform
