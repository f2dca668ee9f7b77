// The virtual 16550A UART.
#include "support/platform/host/vpc/uart16550.h"

#include <string.h>

#include "support/hw/uart_regs.h"

namespace vpc {

namespace {

constexpr uint8_t kIerWritable = uart::IER_RDI | uart::IER_THRI | uart::IER_RLSI | uart::IER_MSI;
constexpr uint8_t kLsrErrors = uart::LSR_OE | uart::LSR_PE | uart::LSR_FE | uart::LSR_BI;
constexpr uint8_t kMsrDeltas = uart::MSR_DCTS | uart::MSR_DDSR | uart::MSR_TERI | uart::MSR_DDCD;
constexpr uint8_t kMsrInputs = uart::MSR_CTS | uart::MSR_DSR | uart::MSR_RI | uart::MSR_DCD;
constexpr uint8_t kDivisorHighShift = 8;
constexpr int32_t kZeroDivisor = 65536;  // a latch of 0 divides by 2^16

}  // namespace

void Uart16550::Reset() {
  const uint8_t dll = dll_, dlm = dlm_, scr = scr_;
  const bool divisor_set = divisor_set_;
  UartLine* line = line_;
  IrqSink* sink = sink_;
  const bool output = output_;
  *this = Uart16550();
  sink_ = sink;
  output_ = output;
  dll_ = dll;
  dlm_ = dlm;
  scr_ = scr;
  divisor_set_ = divisor_set;
  line_ = line;
  UpdateIrq();
}

int32_t Uart16550::Divisor() const {
  const int32_t latch = (static_cast<int32_t>(dlm_) << kDivisorHighShift) | dll_;
  return latch == 0 ? kZeroDivisor : latch;
}

uint8_t Uart16550::TriggerLevelOf(uint8_t trigger_bits) {
  switch (trigger_bits) {
    case uart::FCR_TRIGGER_1: return 1;
    case uart::FCR_TRIGGER_4: return 4;
    case uart::FCR_TRIGGER_8: return 8;
    default: return 14;
  }
}

void Uart16550::UpdateIrq() {
  uint8_t id = uart::IIR_NO_INT;
  if ((ier_ & uart::IER_RLSI) && (line_errors_ & kLsrErrors)) {
    id = uart::IIR_RLSI;
  } else if ((ier_ & uart::IER_RDI) && rx_count_ && (!fifo_enabled_ || rx_count_ >= TriggerLevel())) {
    id = uart::IIR_RDI;
  } else if ((ier_ & uart::IER_RDI) && timeout_ipending_) {
    id = uart::IIR_CTI;
  } else if ((ier_ & uart::IER_THRI) && thr_ipending_) {
    id = uart::IIR_THRI;
  } else if ((ier_ & uart::IER_MSI) && (msr_ & kMsrDeltas)) {
    id = uart::IIR_MSI;
  }
  iir_ = id;
  if ((lcr_ & uart::LCR_DLAB) || timeout_ipending_ || !rx_count_) {
    quiet_reads_ = 0;
  } else {
    // From the level down to it, or below it down to empty.
    const uint8_t level = fifo_enabled_ ? TriggerLevel() : 1;
    quiet_reads_ = static_cast<uint8_t>(rx_count_ > level ? rx_count_ - level : rx_count_ < level ? rx_count_ : 0);
  }
  const bool output = IrqOutput();
  if (output != output_) {
    output_ = output;
    if (sink_) sink_->IrqChanged();
  }
}

bool Uart16550::IrqOutput() const {
  return iir_ != uart::IIR_NO_INT && (mcr_ & uart::MCR_OUT2) && !(mcr_ & uart::MCR_LOOP);
}

bool Uart16550::LineDtr() const { return (mcr_ & (uart::MCR_DTR | uart::MCR_LOOP)) == uart::MCR_DTR; }
bool Uart16550::LineRts() const { return (mcr_ & (uart::MCR_RTS | uart::MCR_LOOP)) == uart::MCR_RTS; }

uint8_t Uart16550::RxSpace() const { return static_cast<uint8_t>(RxCapacity() - rx_count_); }

void Uart16550::Receive(const uint8_t* bytes, uint32_t count) {
  const uint32_t room = static_cast<uint32_t>(RxCapacity() - rx_count_);
  const uint32_t kept = count < room ? count : room;
  // In at most two pieces: up to the end of the array, then from its start.
  const uint32_t at = (rx_head_ + rx_count_) % kFifoSize;
  const uint32_t first = kept < kFifoSize - at ? kept : kFifoSize - at;
  memcpy(rx_fifo_ + at, bytes, first);
  memcpy(rx_fifo_, bytes + first, kept - first);
  rx_count_ = static_cast<uint8_t>(rx_count_ + kept);
  if (kept < count) line_errors_ |= uart::LSR_OE;
  // New characters restart the time-out.
  timeout_ipending_ = false;
  UpdateIrq();
}

void Uart16550::LineIdle() {
  if (fifo_enabled_ && rx_count_ && !timeout_ipending_) {
    timeout_ipending_ = true;
    UpdateIrq();
  }
}

void Uart16550::AddLineErrors(uint8_t errors) {
  line_errors_ |= errors & kLsrErrors;
  UpdateIrq();
}

void Uart16550::ClearRx() {
  rx_head_ = rx_count_ = 0;
  timeout_ipending_ = false;
}

void Uart16550::ClearTx() {
  const bool had = tx_count_ != 0;
  tx_head_ = tx_count_ = 0;
  if (had) thr_ipending_ = true;
}

void Uart16550::PumpTransmitter() {
  const bool had = tx_count_ != 0;
  while (tx_count_) {
    const uint8_t byte = tx_fifo_[tx_head_];
    if (mcr_ & uart::MCR_LOOP) {
      Receive(&byte, 1);
    } else if (line_ && !line_->Transmit(byte)) {
      break;
    }
    tx_head_ = static_cast<uint8_t>((tx_head_ + 1) % kFifoSize);
    --tx_count_;
  }
  if (had && !tx_count_) thr_ipending_ = true;
}

void Uart16550::RetryTransmit() {
  if (!tx_count_) return;
  PumpTransmitter();
  UpdateIrq();
}

uint8_t Uart16550::LoopbackInputs() const {
  uint8_t in = 0;
  if (mcr_ & uart::MCR_RTS) in |= uart::MSR_CTS;
  if (mcr_ & uart::MCR_DTR) in |= uart::MSR_DSR;
  if (mcr_ & uart::MCR_OUT1) in |= uart::MSR_RI;
  if (mcr_ & uart::MCR_OUT2) in |= uart::MSR_DCD;
  return in;
}

void Uart16550::SetModemInputs(uint8_t inputs) {
  inputs &= kMsrInputs;
  const uint8_t changed = static_cast<uint8_t>((msr_ ^ inputs) & kMsrInputs);
  uint8_t deltas = 0;
  if (changed & uart::MSR_CTS) deltas |= uart::MSR_DCTS;
  if (changed & uart::MSR_DSR) deltas |= uart::MSR_DDSR;
  if (changed & uart::MSR_DCD) deltas |= uart::MSR_DDCD;
  // RI reports only its trailing edge.
  if ((changed & uart::MSR_RI) && !(inputs & uart::MSR_RI)) deltas |= uart::MSR_TERI;
  msr_ = static_cast<uint8_t>(inputs | (msr_ & kMsrDeltas) | deltas);
}

void Uart16550::ApplyLineSettings() {
  if (!line_) return;
  const uint8_t format = lcr_ & static_cast<uint8_t>(~(uart::LCR_DLAB | uart::LCR_SBC));
  const int32_t divisor = divisor_set_ ? Divisor() : -1;
  if (!applied_ || divisor != applied_divisor_ || format != applied_format_) {
    applied_ = true;
    applied_divisor_ = divisor;
    applied_format_ = format;
    line_->Configure(divisor, format);
  }
  const bool brk = (lcr_ & uart::LCR_SBC) != 0;
  if (brk != break_on_) {
    break_on_ = brk;
    line_->SetBreak(brk);
  }
}

uint8_t Uart16550::ReadReceiver() {
  if (rx_count_) PopReceived();
  timeout_ipending_ = false;
  if (!rx_count_ && arriving_left_) Replenish();
  UpdateIrq();
  return last_rx_;
}

uint8_t Uart16550::ReadRegister(uint8_t offset) {
  const bool dlab = (lcr_ & uart::LCR_DLAB) != 0;
  uint8_t value = 0xFF;
  switch (offset) {
    case uart::RBR:
      return dlab ? dll_ : ReadReceiver();
    case uart::IER:
      return dlab ? dlm_ : ier_;
    case uart::IIR:
      value = static_cast<uint8_t>(iir_ | (fifo_enabled_ ? uart::IIR_FIFO_ENABLED : 0));
      // Identifying the transmitter interrupt is what clears it.
      if (iir_ == uart::IIR_THRI) thr_ipending_ = false;
      break;
    case uart::LCR:
      return lcr_;
    case uart::MCR:
      return mcr_;
    case uart::LSR:
      value = Lsr();
      if (!line_errors_) return value;
      line_errors_ = 0;
      break;
    case uart::MSR:
      SetModemInputs((mcr_ & uart::MCR_LOOP) ? LoopbackInputs() : (line_ ? line_->ModemInputs() : 0));
      value = msr_;
      msr_ &= static_cast<uint8_t>(~kMsrDeltas);
      break;
    case uart::SCR:
      return scr_;
    default:
      return 0xFF;
  }
  UpdateIrq();
  return value;
}

void Uart16550::Write(uint8_t offset, uint8_t value) {
  const bool dlab = (lcr_ & uart::LCR_DLAB) != 0;
  switch (offset) {
    case uart::THR:
      if (dlab) {
        dll_ = value;
        divisor_set_ = true;
        return;
      }
      thr_ipending_ = false;
      if (tx_count_ < TxCapacity()) {
        tx_fifo_[(tx_head_ + tx_count_) % kFifoSize] = value;
        ++tx_count_;
      } else if (!fifo_enabled_) {
        tx_fifo_[tx_head_] = value;  // a full THR is overwritten
      }
      // The line sees the interrupt fall before the byte leaves, so the
      // empty transmitter that follows is a new edge.
      UpdateIrq();
      PumpTransmitter();
      break;
    case uart::IER:
      if (dlab) {
        dlm_ = value;
        divisor_set_ = true;
        return;
      }
      ier_ = value & kIerWritable;
      // Enabling (or re-enabling) ETBEI with THR empty raises the interrupt.
      if ((ier_ & uart::IER_THRI) && !tx_count_) thr_ipending_ = true;
      break;
    case uart::FCR: {
      const bool enable = (value & uart::FCR_ENABLE_FIFO) != 0;
      if (enable != fifo_enabled_) {
        ClearRx();
        ClearTx();
      }
      fifo_enabled_ = enable;
      if (enable) {
        if (value & uart::FCR_CLEAR_RCVR) ClearRx();
        if (value & uart::FCR_CLEAR_XMIT) ClearTx();
        trigger_level_ = TriggerLevelOf(value & uart::FCR_TRIGGER_MASK);
      }
      break;
    }
    case uart::LCR:
      lcr_ = value;
      if (!(value & uart::LCR_DLAB)) ApplyLineSettings();
      break;
    case uart::MCR: {
      if (QuickWrite(offset, value)) return;
      const bool was_loop = (mcr_ & uart::MCR_LOOP) != 0;
      mcr_ = value & kMcrWritable;
      const bool loop = (mcr_ & uart::MCR_LOOP) != 0;
      if (line_) line_->ModemControl(LineDtr(), LineRts());
      if (loop) {
        SetModemInputs(LoopbackInputs());
      } else if (was_loop) {
        SetModemInputs(line_ ? line_->ModemInputs() : 0);
      }
      break;
    }
    case uart::LSR:
    case uart::MSR:
      return;  // factory test registers: writes are not for software
    case uart::SCR:
      scr_ = value;
      return;
    default:
      return;
  }
  UpdateIrq();
}

}  // namespace vpc
