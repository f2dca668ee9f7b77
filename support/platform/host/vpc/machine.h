// The virtual PC behind the hardware, BIOS and console operations of the
// Linux platform: the interrupt flag and vector table, two cascaded 8259As,
// four 16550As bridged to real lines, the BIOS keyboard and the console,
// and the waiting points where data moves and the program sleeps.
//
// Interrupts are delivered synchronously: whenever a platform call leaves
// the interrupt flag set, every pending request runs its vector before the
// call returns, with the flag clear during the handler. Lines are read only
// at the waiting points (the tick count and the keyboard), so the program's
// receive buffer is empty whenever the UART's FIFO is refilled.
#pragma once

#include <stdint.h>

#include <string>

#include "support/hw/com_ports.h"
#include "support/platform/host/vpc/bios_keyboard.h"
#include "support/platform/host/vpc/console.h"
#include "support/platform/host/vpc/pic8259.h"
#include "support/platform/host/vpc/serial_line.h"
#include "support/platform/host/vpc/signals.h"
#include "support/platform/host/vpc/uart16550.h"
#include "support/platform/platform.h"

namespace vpc {

// Opaque code addresses of the eight interrupt stubs.
constexpr platform::CodeAddress kStubBase = 0x0C000100u;
constexpr platform::CodeAddress kStubSpacing = 0x10;
constexpr uint8_t kStubCount = 8;

class Machine;

// A COM slot: one of the PC's four COM places on the bus (com::PLACES), the
// UART that sits there and the line behind it, opened when the program
// first touches the UART.
struct ComSlot final : IrqSink, LineFailureSink {
  void IrqChanged() override;
  // The device refused its settings: the UART is gone from the bus.
  void LineFailed() override;

  Machine* machine = nullptr;
  uint8_t index = 0;
  std::string endpoint;  // TELPROBE_COMn, or the COM port's default device
  bool endpoint_chosen = false;  // by TELPROBE_COMn
  // The tick in which the line was last found without data; such a line
  // is looked at again in a later tick, or when poll() finds it readable.
  uint32_t nothing_to_read_tick = 0;
  Uart16550 uart;
  SerialLine line;
};

class Machine {
 public:
  Machine();

  // Start-up: signal handlers, Reset, the keyboard on standard input.
  void Start();
  // Every line and the terminal restored; nothing opens after this.
  void Stop();
  // As host::ResetVirtualPc says.
  void Reset();
  void Attach(uint8_t com, int fd);
  void AttachKeyboard(int fd) { keyboard_.Attach(fd); }

  // ---- every platform call begins with Enter and ends with Leave, so
  // both are kept to a load and a test when nothing is pending.
  void Enter() {
    if (SignalRecorded()) CheckSignals();
  }
  void Leave() {
    if (pics_.Pending() && if_ && !in_handler_) Deliver();
  }

  // ---- the bus and the processor
  // The addresses the PC decodes (10 bits; anything above is an empty
  // bus), in slots of a UART's eight registers.
  static constexpr uint16_t kDecodedAddresses = 0x400;
  static constexpr uint16_t kSlotSpan = 8;
  // A register of a present UART is one table look-up away: the driver
  // reads LSR and RBR for every byte it moves.
  uint8_t In(uint16_t address) {
    const BusSlot slot = SlotAt(address);
    if (slot.occupant == Occupant::kUart) return slot.com->uart.Read(address % kSlotSpan);
    return InElsewhere(address, slot);
  }
  // Uart16550::FastRead of a present UART's register; false (nothing
  // done) for any other address or read.
  bool FastIn(uint16_t address, uint8_t& value) {
    const BusSlot slot = SlotAt(address);
    return slot.occupant == Occupant::kUart && slot.com->uart.FastRead(address % kSlotSpan, value);
  }
  void Out(uint16_t address, uint8_t value) {
    const BusSlot slot = SlotAt(address);
    if (slot.occupant == Occupant::kUart) {
      slot.com->uart.Write(address % kSlotSpan, value);
    } else {
      OutElsewhere(address, slot, value);
    }
  }
  void SetInterruptFlag(bool on) { if_ = on; }
  bool InterruptFlag() const { return if_; }
  platform::CodeAddress Vector(uint8_t v) const { return vectors_[v]; }
  void SetVector(uint8_t v, platform::CodeAddress a) { vectors_[v] = a; }
  // The line behind the UART at uart_base hung up (platform::LineHungUp).
  bool LineHungUp(uint16_t uart_base) const;
  // platform::SetLineRate: the line behind the UART at uart_base (opened
  // when untouched) runs at rate exactly, or says why not.
  bool SetLineRate(uint16_t uart_base, int32_t rate);

  // ---- platform::Idle: sleeps until the tick count reaches wake_tick (or
  // restarts at midnight), or until data, a key or a signal comes; returns
  // at once when data moves or interrupts run first.
  void Idle(uint32_t wake_tick);

  // ---- the BIOS data area; each read is a waiting point
  uint32_t TickCount();
  uint16_t KeyHead();
  uint16_t KeyTail();
  void SetKeyTail(uint16_t tail) { keyboard_.SetTail(tail); }
  // INT 16h: waits for a key and removes it.
  BiosKey ReadKey();
  bool KeyAvailable();
  // The terminal as it was, for the exit procedure of the console.
  void RestoreKeyboard() { keyboard_.Restore(); }

  Console& Screen() { return console_; }

  // A UART's interrupt output changed: the level of its IRQ line anew.
  void UpdateIrqLine(uint8_t irq);
  // The line behind p can no longer be used: the UART is gone from the bus.
  void RemoveUart(ComSlot& p);

 private:
  static constexpr int kVectorCount = 256;

  // What answers the eight addresses of a slot of the bus. A COM slot's
  // UART is untouched until the program first reaches it (then its line
  // opens), and there or not there (its line could not be opened: an
  // empty bus) from then on.
  enum class Occupant : uint8_t { kNothing, kPics, kUntouchedUart, kUart };
  struct BusSlot {
    Occupant occupant = Occupant::kNothing;
    ComSlot* com = nullptr;  // for the UARTs
  };
  BusSlot SlotAt(uint16_t address) const {
    return address < kDecodedAddresses ? bus_[address / kSlotSpan] : BusSlot{};
  }
  // The bus slot a COM slot sits in, and whether its UART is there.
  static uint16_t SlotIndexOf(const ComSlot& p) { return com::PLACES[p.index].base / kSlotSpan; }
  BusSlot& SlotOf(const ComSlot& p) { return bus_[SlotIndexOf(p)]; }
  bool Present(const ComSlot& p) const { return bus_[SlotIndexOf(p)].occupant == Occupant::kUart; }

  // Any slot but a present UART's: a UART not yet touched (its line
  // opens), the 8259As, the empty bus.
  uint8_t InElsewhere(uint16_t address, BusSlot slot);
  void OutElsewhere(uint16_t address, BusSlot slot, uint8_t value);
  // Opens an untouched UART's line; false when the UART is not there.
  bool Open(ComSlot& p);
  // The line's Open, tried again every 100 ms while it fails in a way that
  // may pass, for as long as --wait allows; false with the last reason.
  bool OpenLine(ComSlot& p, std::string& error);
  // Out of line: the platform calls inline only their tests.
  [[gnu::noinline]] void CheckSignals();
  [[gnu::noinline]] bool Deliver();
  void Dispatch(uint8_t vector);
  void BiosDefaultHandler(uint8_t vector);
  bool MoveData();
  // Removes from each line's queue what its UART received from the
  // backlog, and ends the backlogs.
  void EndBacklogs();
  void WaitingPoint();
  void Block(int64_t ns);
  void EnterKeyboard() {
    if (!stopped_) keyboard_.Enter();
  }

  bool if_ = true;
  bool in_handler_ = false;
  bool terminating_ = false;
  bool stopped_ = false;
  platform::CodeAddress vectors_[kVectorCount] = {};
  CascadedPics pics_;
  // The one map of what sits on the bus.
  BusSlot bus_[kDecodedAddresses / kSlotSpan];
  ComSlot coms_[com::PORT_COUNT];

  bool idle_valid_ = false;
  uint32_t idle_tick_ = 0;
  // MoveData moved something since the last platform::Idle.
  bool moved_since_idle_ = false;

  BiosKeyboard keyboard_;
  Console console_;
};

namespace detail {
extern Machine* machine;  // created at the first platform call, never destroyed
[[gnu::noinline]] Machine& CreateMachine();
}  // namespace detail

// Every platform call comes here: a load and a test, no guard, no call.
inline Machine& TheMachine() {
  if (__builtin_expect(detail::machine == nullptr, 0)) return detail::CreateMachine();
  return *detail::machine;
}

}  // namespace vpc
