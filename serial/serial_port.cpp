// SerialPort: buffers, IRQ hooking and the byte and line I/O that every
// port shares; the hardware side is the descendant's.
#include "serial/serial_port.h"

#include "serial/irq_routing.h"
#include "serial/tick_timer.h"
#include "support/platform/platform.h"

namespace {

constexpr uint16_t kInitialRxTimeoutTicks = 40;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

void SerialPort::Init(uint8_t irq_index, uint16_t base_address, uint16_t rx_capacity,
                      uint16_t tx_capacity) {
  IrqIndex = irq_index;
  BaseAddress = base_address;
  RxBuffer.Init(rx_capacity);
  TxBuffer.Init(tx_capacity);
  Hooked = HookIrq(IrqIndex, this);
  Enabled = false;
  TxActive = false;
  RxTimeoutTicks = kInitialRxTimeoutTicks;
  TimedOut = false;
}

void SerialPort::Done() {
  Close();
  if (Hooked) {
    UnhookIrq(IrqIndex);
    // A later Done or Open must not act on an index another port may own now.
    Hooked = false;
  }
  RxBuffer.Done();
  TxBuffer.Done();
}

uint8_t SerialPort::GetChar() {
  if (!RxBuffer.HasData()) {
    TickTimer timer;
    timer.Start(RxTimeoutTicks);
    while (!RxBuffer.HasData()) {
      if (timer.Expired()) {
        TimedOut = true;
        return 0;
      }
    }
  }
  // The interrupt handler puts into the same buffer.
  platform::DisableInterrupts();
  const uint8_t byte = RxBuffer.Get();
  TimedOut = false;
  platform::EnableInterrupts();
  return byte;
}

bool SerialPort::PutChar(uint8_t byte) {
  // The interrupt handler takes from the same buffer.
  platform::DisableInterrupts();
  const bool stored = TxBuffer.Put(byte);
  platform::EnableInterrupts();
  StartTransmit();
  return stored;
}

ShortString SerialPort::ReadLine() {
  ShortString line;
  // What arrived, for the trace: unlike the line it keeps the bytes past
  // 255, reported in pieces.
  ShortString raw;
  while (line.Empty() || line.Last() != kLf) {
    const char c = static_cast<char>(GetChar());
    if (TimedOut) break;
    if (Trace != nullptr) {
      if (raw.Length() == ShortString::kMaxLength) {
        Trace->Received(raw, false);
        raw.Clear();
      }
      raw.Append(c);
    }
    // A full line drops the rest, its LF too: such a line ends by time-out.
    line.Append(c);
  }
  if (Trace != nullptr) Trace->Received(raw, TimedOut);
  while (!line.Empty() && (line.Last() == kLf || line.Last() == kCr)) line.RemoveLast();
  return line;
}

bool SerialPort::SendString(const ShortString& text, uint8_t factor) {
  if (text.Empty()) return TxEmpty();
  for (uint8_t i = 0; i < text.Length(); ++i) PutChar(text.ByteAt(i));
  if (Trace != nullptr) Trace->Sent(text);
  TickTimer timer;
  timer.Start(static_cast<int32_t>(text.Length()) * factor);
  while (!TxEmpty() && !timer.Expired()) {
  }
  return TxEmpty();
}

bool SerialPort::SendLine(const ShortString& text, uint8_t factor) {
  // A command of 254 or 255 characters (possible where the arguments come
  // split) has no room for its line end: it follows on its own, never cut.
  if (text.Length() > ShortString::kMaxLength - 2) {
    const char line_end[] = {kCr, kLf, '\0'};
    return SendString(text, factor) && SendString(line_end, factor);
  }
  ShortString line = text;
  line.Append(kCr);
  line.Append(kLf);
  return SendString(line, factor);
}

bool SerialPort::CharReady() { return RxBuffer.HasData(); }

bool SerialPort::TxEmpty() { return !TxBuffer.HasData(); }

void SerialPort::EnableIrq() {
  if (!Hooked || Enabled) return;
  UnmaskIrq(IrqIndex);
  Enabled = true;
}

void SerialPort::DisableIrq() {
  if (!Hooked || !Enabled) return;
  MaskIrq(IrqIndex);
  Enabled = false;
}

void SerialPort::SendEoi() { SendEoiFor(IrqIndex); }
