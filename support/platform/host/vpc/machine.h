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

namespace detail {
// The decoded I/O space in slots of a UART's eight registers: the UART of
// the one machine whose registers are at port / 8 while it is open. Outside
// the machine, so that a quick read needs no pointer to it.
extern Uart16550* open_uart_at[0x400 / 8];
}  // namespace detail

// Opaque code addresses of the eight interrupt stubs.
constexpr platform::CodeAddress kStubBase = 0x0C000100u;
constexpr platform::CodeAddress kStubSpacing = 0x10;
constexpr uint8_t kStubCount = 8;

class Machine;

// One COM port: its UART and the line behind it, opened when the program
// first touches the UART.
struct ComPort final : IrqSink {
  enum class State { kUntouched, kPresent, kAbsent };

  void IrqChanged() override;

  Machine* machine = nullptr;
  uint8_t index = 0;
  std::string endpoint;  // TELPROBE_COMn, or the port's default device
  State state = State::kUntouched;
  // The tick in which the line was last found without data; a quiet line
  // is looked at again in a later tick, or when poll() finds it readable.
  uint32_t quiet_tick = 0;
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
  // The addresses the PC decodes (10 bits; anything above is an empty bus)
  // and the registers of one UART, at a multiple of 8.
  static constexpr uint16_t kDecodedPorts = 0x400;
  static constexpr uint16_t kUartSpan = 8;
  // A register of an open UART is reached through one table look-up: the
  // driver reads LSR and RBR for every byte it moves.
  uint8_t In(uint16_t port) {
    Uart16550* uart = port < kDecodedPorts ? detail::open_uart_at[port / kUartSpan] : nullptr;
    return uart ? uart->Read(static_cast<uint8_t>(port % kUartSpan)) : InElsewhere(port);
  }
  void Out(uint16_t port, uint8_t value) {
    Uart16550* uart = port < kDecodedPorts ? detail::open_uart_at[port / kUartSpan] : nullptr;
    if (uart) {
      uart->Write(static_cast<uint8_t>(port % kUartSpan), value);
    } else {
      OutElsewhere(port, value);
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

 private:
  static constexpr int kVectorCount = 256;

  // Any port but an open UART's: a UART not yet touched (its line opens),
  // an absent one, the 8259As, the empty bus.
  uint8_t InElsewhere(uint16_t port);
  void OutElsewhere(uint16_t port, uint8_t value);

  // The UART at COM port com (0..3) when it is there, opening its line
  // when the program first touches it; nullptr when it is absent.
  Uart16550* UartOf(uint8_t com) {
    Uart16550* uart = present_[com];
    return uart ? uart : Open(ports_[com]);
  }
  Uart16550* Open(ComPort& p);
  void SetState(ComPort& p, ComPort::State state);
  // Out of line: the platform calls inline only their tests.
  [[gnu::noinline]] void CheckSignals();
  [[gnu::noinline]] bool Deliver();
  void Dispatch(uint8_t vector);
  void BiosDefaultHandler(uint8_t vector);
  bool Service();
  // Removes from each line's queue what came in through its UART's window
  // on it (BeginArriving) and closes the window.
  void SettleArrivals();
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
  ComPort ports_[com::PORT_COUNT];
  Uart16550* present_[com::PORT_COUNT] = {};  // each port's UART while kPresent

  bool idle_valid_ = false;
  uint32_t idle_tick_ = 0;
  // Service moved something since the last platform::Idle.
  bool moved_since_idle_ = false;

  BiosKeyboard keyboard_;
  Console console_;
};

// QuickRead of an open UART's register; false (nothing done) for any other
// port or read.
inline bool QuickIn(uint16_t port, uint8_t& value) {
  Uart16550* uart = port < Machine::kDecodedPorts ? detail::open_uart_at[port / Machine::kUartSpan] : nullptr;
  return uart && uart->QuickRead(static_cast<uint8_t>(port % Machine::kUartSpan), value);
}

// QuickWrite of an open UART's register; false (nothing done) otherwise.
inline bool QuickOut(uint16_t port, uint8_t value) {
  Uart16550* uart = port < Machine::kDecodedPorts ? detail::open_uart_at[port / Machine::kUartSpan] : nullptr;
  return uart && uart->QuickWrite(static_cast<uint8_t>(port % Machine::kUartSpan), value);
}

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
