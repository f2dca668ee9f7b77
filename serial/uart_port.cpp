// UartPort: the 8250/16550 driver behind SerialPort.
#include "serial/uart_port.h"

#include "serial/tick_timer.h"
#include "support/hw/uart_regs.h"
#include "support/platform/platform.h"

namespace {

constexpr uint8_t kIerOff = 0;
constexpr uint8_t kIerReceive = uart::IER_RDI;
constexpr uint8_t kIerReceiveTransmit = uart::IER_RDI | uart::IER_THRI;
constexpr uint8_t kFcrOff = 0;

// FFh is never passed on as data; it is stored as this byte instead.
constexpr uint8_t kByteFF = 0xFF;
constexpr uint8_t kByteFFStoredAs = '#';

// What a read of an empty bus (or a removed card) returns.
constexpr uint8_t kNoUart = 0xFF;
// Passes of one interrupt before the handler hands back (Linux's 8250
// driver bounds its loop the same way), and bytes taken per pass: a UART
// that never stops reporting work must not hold the machine.
constexpr uint8_t kMaxPasses = 16;
constexpr uint16_t kMaxDrain = 256;

// The receive-buffer levels of the RTS hold: held above three quarters,
// released below one (a gap wide enough that RTS does not flutter).
bool AboveThreeQuarters(const RingBuffer& buffer) {
  return static_cast<uint32_t>(buffer.Count()) * 4 > static_cast<uint32_t>(buffer.Capacity()) * 3;
}
bool BelowAQuarter(const RingBuffer& buffer) {
  return static_cast<uint32_t>(buffer.Count()) * 4 < buffer.Capacity();
}

// Open raises the transmitter-empty interrupt at once on every 8250 and
// 16550; one that has not come after this long never will.
constexpr int32_t kTransmitterTicks = 2;

}  // namespace

bool UartPort::Init(uint8_t irq_index, uint16_t base_address, int32_t baud_rate,
                    uint8_t line_control, uint16_t rx_capacity, uint16_t tx_capacity) {
  LineRate = baud_rate;
  RateAccepted = baud_rate != 0;
  Divisor = baud_rate > uart::BAUD_BASE ? 1 : baud_rate >= kMinLineRate ? uart::BAUD_BASE / baud_rate : 0;
  LineControl = line_control;
  TransmitterSeen = false;
  RtsHeld = false;
  ReceiverHeld = false;
  SerialPort::Init(irq_index, base_address, rx_capacity, tx_capacity);
  return RateAccepted && Hooked && RxBuffer.HasStorage() && TxBuffer.HasStorage();
}

uint8_t UartPort::IerValue(bool transmit) const {
  if (ReceiverHeld) return transmit ? uart::IER_THRI : kIerOff;
  return transmit ? kIerReceiveTransmit : kIerReceive;
}

void UartPort::SendNextByte() {
  platform::PortOut(BaseAddress + uart::THR, TxBuffer.Get());
  platform::PortOut(BaseAddress + uart::IER, IerValue(true));
  TxActive = true;
}

void UartPort::SetRts(uint16_t base, bool high) {
  const uint8_t mcr = platform::PortIn(base + uart::MCR);
  platform::PortOut(base + uart::MCR, static_cast<uint8_t>(high ? mcr | uart::MCR_RTS : mcr & ~uart::MCR_RTS));
}

uint8_t UartPort::GetChar() {
  const uint8_t byte = SerialPort::GetChar();
  if (RtsHeld) {
    // The handler holds RTS and fills the buffer.
    platform::DisableInterrupts();
    if (RtsHeld && BelowAQuarter(RxBuffer)) {
      SetRts(BaseAddress, true);
      RtsHeld = false;
      if (ReceiverHeld) {
        // What waited in the FIFO meanwhile raises the interrupt at once.
        ReceiverHeld = false;
        platform::PortOut(BaseAddress + uart::IER, IerValue(TxActive));
      }
    }
    platform::EnableInterrupts();
  }
  return byte;
}

bool UartPort::AwaitTransmitter() {
  if (!Enabled) return false;
  TickTimer timer;
  timer.Start(kTransmitterTicks);
  while (!TransmitterSeen && !timer.Expired()) timer.Idle();
  return TransmitterSeen;
}

bool UartPort::SendString(TextView text, uint8_t factor) {
  // A byte handed to a UART whose interrupt never comes still goes out:
  // the modem would keep it in front of the next run's first command.
  if (!TransmitterSeen && !AwaitTransmitter()) return false;
  return SerialPort::SendString(text, factor);
}

void UartPort::StartTransmit() {
  // The interrupt handler also takes from TxBuffer and writes THR, IER and
  // TxActive.
  platform::DisableInterrupts();
  if (!TxActive && Enabled && TransmitterSeen && TxBuffer.HasData() &&
      (platform::PortIn(BaseAddress + uart::LSR) & uart::LSR_THRE) != 0) {
    SendNextByte();
  }
  platform::EnableInterrupts();
}

bool UartPort::ServeOnce(uint16_t base) {
  uint8_t status = platform::PortIn(base + uart::LSR);
  if (status == kNoUart) return false;
  if ((status & uart::LSR_DR) != 0) {
    // RTS low asks the modem to hold off while the FIFO is emptied.
    SetRts(base, false);
    uint16_t taken = 0;
    while (!RxBuffer.Full()) {
      uint8_t byte = platform::PortIn(base + uart::RBR);
      if (byte == kByteFF) byte = kByteFFStoredAs;
      RxBuffer.Put(byte);
      status = platform::PortIn(base + uart::LSR);
      if ((status & uart::LSR_DR) == 0 || status == kNoUart || ++taken == kMaxDrain) break;
    }
    // A main program that falls behind (a slow disk, a busy resident
    // program) would see every byte past a full buffer lost: keep the
    // modem held off until it has caught up.
    if (AboveThreeQuarters(RxBuffer)) RtsHeld = true;
    if (!RtsHeld) SetRts(base, true);
    if (!ReceiverHeld && RxBuffer.Full() && (status & uart::LSR_DR) != 0 && status != kNoUart) {
      // What comes now stays in the UART (where a line that never pauses,
      // as an emulator's, waits for the program) until GetChar makes room;
      // a receive interrupt left on would come again at once, for ever.
      ReceiverHeld = true;
      platform::PortOut(base + uart::IER, IerValue(TxActive));
    }
  }
  if ((platform::PortIn(base + uart::LSR) & uart::LSR_THRE) != 0) {
    TransmitterSeen = true;
    if (TxBuffer.HasData()) {
      SendNextByte();
    } else {
      // Nothing to send: an idle transmitter would interrupt at once again.
      platform::PortOut(base + uart::IER, IerValue(false));
      TxActive = false;
    }
  }
  return true;
}

void UartPort::HandleInterrupt() {
  const uint16_t base = BaseAddress;
  platform::DisableInterrupts();
  // The 8259A sees edges: a condition still pending at the EOI keeps the
  // UART's line raised, no new request follows, and reception stops for
  // good. So serve until IIR has nothing more (FFh, an empty bus, has bit 0
  // set too).
  for (uint8_t pass = 1; ServeOnce(base); ++pass) {
    if ((platform::PortIn(base + uart::IIR) & uart::IIR_NO_INT) != 0) break;
    if (pass == kMaxPasses) {
      // Still busy: drop the line and raise it again, so the 8259A sees a
      // new edge after the EOI and this handler runs once more.
      platform::PortOut(base + uart::IER, kIerOff);
      platform::PortOut(base + uart::IER, IerValue(TxActive));
      break;
    }
  }
  SendEoi();
  platform::EnableInterrupts();
}

void UartPort::Open() {
  if (!Hooked || Enabled || !RateAccepted) return;
  const uint16_t base = BaseAddress;
  // Past the latch's reach the rate is the line's own, or none at all.
  if ((LineRate < kMinLineRate || LineRate > uart::BAUD_BASE) &&
      !platform::SetLineRate(base, LineRate)) {
    RateAccepted = false;
    return;
  }
  EnableIrq();
  TransmitterSeen = false;
  RtsHeld = false;
  ReceiverHeld = false;
  // The handler must never run while DLAB redirects offsets 0 and 1 to the
  // divisor latch.
  platform::DisableInterrupts();
  platform::PortOut(base + uart::LCR, LineControl);
  platform::PortOut(base + uart::MCR, uart::MCR_OPEN);
  // A byte left unread by an earlier user keeps a receive interrupt pending,
  // and with it the IRQ line raised: the 8259A, which sees edges, would then
  // never report our first interrupt. Reading RBR drops that condition; the
  // FIFO reset below discards such bytes anyway.
  platform::PortIn(base + uart::RBR);
  platform::PortOut(base + uart::IER, kIerReceiveTransmit);
  platform::PortOut(base + uart::LCR,
                    static_cast<uint8_t>(platform::PortIn(base + uart::LCR) | uart::LCR_DLAB));
  // Only the low 16 bits reach the latch; 0 is taken as 65536.
  platform::PortOutWord(base + uart::DLL, static_cast<uint16_t>(Divisor));
  platform::PortOut(base + uart::LCR,
                    static_cast<uint8_t>(platform::PortIn(base + uart::LCR) & ~uart::LCR_DLAB));
  // The idle transmitter's empty interrupt, raised by IER above, runs here.
  platform::EnableInterrupts();
  platform::PortOut(base + uart::FCR, uart::FCR_OPEN);
}

void UartPort::Close() {
  if (!Hooked || !Enabled) return;
  const uint16_t base = BaseAddress;
  platform::PortOut(base + uart::FCR, kFcrOff);
  platform::DisableInterrupts();
  platform::PortOut(base + uart::IER, kIerOff);
  if (RtsHeld) {
    SetRts(base, true);
    RtsHeld = false;
  }
  ReceiverHeld = false;
  DisableIrq();
}
