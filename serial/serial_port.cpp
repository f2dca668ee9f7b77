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
// After the SMS prompt the modem waits for the text: this much silence
// after "> " tells the prompt from a line that merely begins so.
constexpr uint16_t kPromptTicks = 2;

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
  LineContinues = false;
  HeldCrs = 0;
  PromptSeen = false;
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

// Out of GetChar's way: a byte is nearly always waiting.
[[gnu::noinline]] bool SerialPort::AwaitData(uint16_t ticks) {
  TickTimer timer;
  timer.Start(ticks);
  while (!RxBuffer.HasData()) {
    // A line that hung up sends nothing more: no wait on it can end better.
    if (timer.Expired() || platform::LineHungUp(BaseAddress)) {
      // A byte that came in while the time ran out (an interrupt after the
      // test above, a program held up past its deadline) still counts.
      if (RxBuffer.HasData()) break;
      return false;
    }
    timer.Idle();
  }
  return true;
}

bool SerialPort::PutChar(uint8_t byte) {
  // The interrupt handler takes from the same buffer.
  platform::DisableInterrupts();
  const bool stored = TxBuffer.Put(byte);
  platform::EnableInterrupts();
  StartTransmit();
  return stored;
}

void SerialPort::ReadLine(ShortString& line) {
  line.Clear();
  const bool line_start = !LineContinues;
  const uint8_t carried = HeldCrs;
  HeldCrs = 0;
  PromptSeen = false;
  for (uint8_t i = 0; i < carried; ++i) line.Append(kCr);
  while (line.Length() < ShortString::kMaxLength) {
    const char c = static_cast<char>(GetChar());
    if (TimedOut) break;
    line.Append(c);
    if (c == kLf) break;
    // The prompt has no line end: the modem waits for the text after it.
    if (c == ' ' && line_start && line.Length() == 2 && line[0] == '>' && !AwaitData(kPromptTicks)) {
      PromptSeen = true;
      break;
    }
  }
  // The trace sees the bytes as they arrived: the carried CRs went with
  // the piece before.
  if (Trace != nullptr) {
    Trace->Received(line.View().Part(carried), TimedOut);
  }
  LineContinues = !TimedOut && !PromptSeen && line.Last() != kLf;
  if (LineContinues) {
    uint8_t crs = 0;
    while (crs < line.Length() && line[static_cast<uint8_t>(line.Length() - 1 - crs)] == kCr) ++crs;
    // A piece of nothing but CRs goes out as it is, so that every call
    // takes a byte from the line.
    if (crs < line.Length()) {
      HeldCrs = crs;
      line.SetLength(static_cast<uint8_t>(line.Length() - crs));
    }
    return;
  }
  while (!line.Empty() && (line.Last() == kLf || line.Last() == kCr)) line.RemoveLast();
}

bool SerialPort::SendString(TextView text, uint8_t factor) {
  if (text.Empty()) return TxEmpty();
  for (uint8_t i = 0; i < text.Length(); ++i) PutChar(text.ByteAt(i));
  if (Trace != nullptr) Trace->Sent(text);
  TickTimer timer;
  timer.Start(static_cast<int32_t>(text.Length()) * factor);
  while (!TxEmpty() && !timer.Expired()) timer.Idle();
  return TxEmpty();
}

bool SerialPort::SendLine(TextView text, uint8_t factor) {
  // A command of 254 or 255 characters (possible where the arguments come
  // split) has no room for its line end: it follows on its own, never cut.
  if (text.Length() > ShortString::kMaxLength - 2) {
    const char line_end[] = {kCr, kLf, '\0'};
    return SendString(text, factor) && SendString(line_end, factor);
  }
  ShortString line(text);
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
