// What a virtual UART's settings say to a serial server.
#include "support/platform/host/vpc/rfc2217_client.h"

#include "support/hw/uart_regs.h"

namespace vpc {

namespace {

using namespace telnet;

// Keeps two copies of the line settings, the wanted ones and those last sent, and queues only the
// difference. The setters translate UART values into protocol values, store them in wanted_ and
// end in Sync. Until the option is agreed Sync returns at once, so earlier changes collapse into
// their latest values.
constexpr int32_t kZeroDivisor = 65536;  // a latch of 0 divides by 2^16
constexpr uint8_t kFirstDataSize = 5;    // LCR's word length field counts from 5

uint8_t ParityOf(uint8_t lcr) {
  if (!(lcr & uart::LCR_PARITY)) return PARITY_NONE;
  const bool even = (lcr & uart::LCR_EPAR) != 0;
  // Stick parity: the bit is the inverse of the even-parity select.
  if (lcr & uart::LCR_SPAR) return even ? PARITY_SPACE : PARITY_MARK;
  return even ? PARITY_EVEN : PARITY_ODD;
}

uint8_t StopSizeOf(uint8_t lcr) {
  if (!(lcr & uart::LCR_STOP)) return STOP_1;
  // With 5-bit words the second stop bit is half a bit long.
  return (lcr & uart::LCR_WLEN_MASK) == 0 ? STOP_1_5 : STOP_2;
}

}  // namespace

uint32_t Rfc2217Client::BaudOf(int32_t divisor) {
  const uint32_t d = static_cast<uint32_t>(divisor == 0 ? kZeroDivisor : divisor);
  // Adding half the divisor rounds to nearest: 11 gives 115205 / 11 = 10473, where plain division
  // would give 10472.
  return (uart::BAUD_BASE + d / 2) / d;
}

void Rfc2217Client::Start() { codec_.Start(); }

void Rfc2217Client::Configure(int32_t divisor, uint8_t line_control) {
  divisor_ = divisor;
  // A negative divisor leaves the wanted rate alone; while that is still 0, Sync sends no rate.
  if (divisor >= 0) wanted_.baud = divisor == 1 && exact_rate_ ? exact_rate_ : BaudOf(divisor);
  wanted_.data_size = static_cast<uint8_t>(kFirstDataSize + (line_control & uart::LCR_WLEN_MASK));
  wanted_.parity = ParityOf(line_control);
  wanted_.stop_size = StopSizeOf(line_control);
  Sync();
}

void Rfc2217Client::SetExactRate(uint32_t rate) {
  exact_rate_ = rate;
  // With any other divisor the exact rate is only remembered, and Configure applies it when the
  // latch becomes 1.
  if (divisor_ == 1) wanted_.baud = rate ? rate : BaudOf(1);
  Sync();
}

void Rfc2217Client::SetHardwareFlow(bool on) {
  wanted_.flow = on ? CONTROL_FLOW_HARDWARE : CONTROL_FLOW_NONE;
  Sync();
}

void Rfc2217Client::SetBreak(bool on) {
  wanted_.brk = on ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF;
  Sync();
}

void Rfc2217Client::SetModemOutputs(bool dtr, bool rts) {
  wanted_.dtr = dtr ? CONTROL_DTR_ON : CONTROL_DTR_OFF;
  wanted_.rts = rts ? CONTROL_RTS_ON : CONTROL_RTS_OFF;
  Sync();
}

void Rfc2217Client::SyncByte(uint8_t command, uint8_t wanted, uint8_t& sent) {
  if (wanted == 0 || wanted == sent) return;
  codec_.SendComPort(command, &wanted, 1);
  sent = wanted;
}

void Rfc2217Client::Sync() {
  if (codec_.ComPortState() != TelnetCodec::ComPort::kAgreed) return;
  if (!mask_sent_) {
    // The server reports no line errors until it is asked to.
    uint8_t mask = kLineErrors;
    codec_.SendComPort(CPO_SET_LINESTATE_MASK, &mask, 1);
    mask_sent_ = true;
  }
  if (wanted_.baud != 0 && wanted_.baud != sent_.baud) {
    const uint32_t b = wanted_.baud;
    // Most significant byte first, whatever the host's byte order: 115200 goes out as 00 01 C2 00.
    const uint8_t value[] = {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                             static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
    codec_.SendComPort(CPO_SET_BAUDRATE, value, sizeof value);
    sent_.baud = b;
  }
  SyncByte(CPO_SET_DATASIZE, wanted_.data_size, sent_.data_size);
  SyncByte(CPO_SET_PARITY, wanted_.parity, sent_.parity);
  SyncByte(CPO_SET_STOPSIZE, wanted_.stop_size, sent_.stop_size);
  // The last four share one command and differ only by value, so each needs its own sent_ field.
  // With a common one, they would overwrite each other's record and be sent again on every Sync.
  SyncByte(CPO_SET_CONTROL, wanted_.flow, sent_.flow);
  SyncByte(CPO_SET_CONTROL, wanted_.brk, sent_.brk);
  SyncByte(CPO_SET_CONTROL, wanted_.dtr, sent_.dtr);
  SyncByte(CPO_SET_CONTROL, wanted_.rts, sent_.rts);
}

}  // namespace vpc
