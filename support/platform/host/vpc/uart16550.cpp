// The virtual 16550A UART.
#include "support/platform/host/vpc/uart16550.h"

#include <string.h>

namespace vpc {

namespace {

constexpr uint8_t kDivisorHighShift = 8;
constexpr int32_t kZeroDivisor = 65536;  // a latch of 0 divides by 2^16
constexpr uint8_t kFloatingBus = 0xFF;   // offsets beyond the chip's eight

}  // namespace

void Uart16550::Reset() {
  ier_ = 0;
  lcr_ = 0;
  mcr_ = 0;
  line_errors_ = 0;
  msr_ = 0;
  fifo_enabled_ = false;
  trigger_level_ = 1;
  thr_ipending_ = false;
  timeout_ipending_ = false;
  rx_head_ = rx_count_ = last_rx_ = 0;
  tx_head_ = tx_count_ = 0;
  EndBacklog();
  applied_ = false;
  applied_divisor_ = -1;
  applied_format_ = 0;
  break_on_ = false;
  UpdateIrq();
}

// dlm_ 01h with dll_ 80h gives 384.
int32_t Uart16550::Divisor() const {
  const int32_t latch = (static_cast<int32_t>(dlm_) << kDivisorHighShift) | dll_;
  return latch == 0 ? kZeroDivisor : latch;
}

uint8_t Uart16550::TriggerLevelOf(uint8_t fcr) {
  switch (fcr & uart::FCR_TRIGGER_MASK) {
    case uart::FCR_TRIGGER_1: return 1;
    case uart::FCR_TRIGGER_4: return 4;
    case uart::FCR_TRIGGER_8: return 8;
    default: return 14;
  }
}

void Uart16550::UpdateIrq() {
  uint8_t id = uart::IIR_NO_INT;
  if ((ier_ & uart::IER_RLSI) && (line_errors_ & uart::LSR_BRK_ERROR_BITS)) {
    id = uart::IIR_RLSI;
  } else if ((ier_ & uart::IER_RDI) && rx_count_ >= trigger_level_) {
    id = uart::IIR_RDI;
  } else if ((ier_ & uart::IER_RDI) && timeout_ipending_) {
    id = uart::IIR_CTI;
  } else if ((ier_ & uart::IER_THRI) && thr_ipending_) {
    id = uart::IIR_THRI;
  } else if ((ier_ & uart::IER_MSI) && (msr_ & uart::MSR_ANY_DELTA)) {
    id = uart::IIR_MSI;
  }
  iir_ = id;
  const bool output = id != uart::IIR_NO_INT && (mcr_ & (uart::MCR_OUT2 | uart::MCR_LOOP)) == uart::MCR_OUT2;
  if (output != irq_output_) {
    irq_output_ = output;
    if (sink_) sink_->IrqChanged();
  }
}

// ------------------------------------------------------------ registers

uint8_t Uart16550::Read(uint8_t offset) {
  const bool dlab = (lcr_ & uart::LCR_DLAB) != 0;
  uint8_t value;
  switch (offset) {
    case uart::RBR:
      if (dlab) return dll_;
      value = ReadRbr();
      break;
    case uart::IER:
      return dlab ? dlm_ : ier_;
    case uart::IIR:
      value = static_cast<uint8_t>(iir_ | (fifo_enabled_ ? uart::IIR_FIFO_ENABLED : 0));
      // Identifying the transmitter interrupt is what clears it.
      if (iir_ != uart::IIR_THRI) return value;
      thr_ipending_ = false;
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
      msr_ &= static_cast<uint8_t>(~uart::MSR_ANY_DELTA);
      break;
    case uart::SCR:
      return scr_;
    default:
      return kFloatingBus;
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
      WriteThr(value);
      return;  // WriteThr updates as it goes
    case uart::IER:
      if (dlab) {
        dlm_ = value;
        divisor_set_ = true;
        return;
      }
      ier_ = value & uart::IER_ALL;
      // Enabling (or re-enabling) ETBEI with THR empty raises the interrupt.
      if ((ier_ & uart::IER_THRI) && !tx_count_) thr_ipending_ = true;
      break;
    case uart::FCR:
      WriteFcr(value);
      break;
    case uart::LCR:
      lcr_ = value;
      if (!(value & uart::LCR_DLAB)) ApplyLineSettings();
      return;  // no interrupt source depends on LCR
    case uart::MCR:
      WriteMcr(value);
      break;
    case uart::SCR:
      scr_ = value;
      return;
    default:
      return;  // LSR and MSR are factory test registers: not for software
  }
  UpdateIrq();
}

void Uart16550::ReceiveFromBacklog() {
  // At level 1 (also without FIFOs) one byte would be a new interrupt.
  if (trigger_level_ == 1) return;
  uint32_t n = trigger_level_ - 1u;
  if (n > backlog_left_) n = backlog_left_;
  PushReceived(backlog_, n);
  backlog_ += n;
  backlog_left_ -= n;
  backlog_taken_ += n;
}

void Uart16550::WriteThr(uint8_t value) {
  thr_ipending_ = false;
  if (tx_count_ < TxCapacity()) {
    tx_fifo_[(tx_head_ + tx_count_) % uart::FIFO_SIZE] = value;
    ++tx_count_;
  } else if (!fifo_enabled_) {
    tx_fifo_[tx_head_] = value;  // a full THR is overwritten
  }
  // The line sees the interrupt fall before the byte leaves, so the
  // empty transmitter that follows is a new edge.
  UpdateIrq();
  PumpTransmitter();
  UpdateIrq();
}

void Uart16550::WriteFcr(uint8_t value) {
  const bool enable = (value & uart::FCR_ENABLE_FIFO) != 0;
  if (enable != fifo_enabled_) {
    ClearRx();
    ClearTx();
  }
  fifo_enabled_ = enable;
  trigger_level_ = enable ? TriggerLevelOf(value) : 1;
  if (enable) {
    if (value & uart::FCR_CLEAR_RCVR) ClearRx();
    if (value & uart::FCR_CLEAR_XMIT) ClearTx();
  }
}

void Uart16550::WriteMcr(uint8_t value) {
  const uint8_t was = mcr_;
  const bool was_loop = (mcr_ & uart::MCR_LOOP) != 0;
  mcr_ = value & uart::MCR_ALL;
  // RTS alone, which a driver drops around each receive interrupt, waits
  // for the waiting point's look.
  if (line_ && ((was ^ mcr_) & (uart::MCR_DTR | uart::MCR_OUT2 | uart::MCR_LOOP)))
    line_->ModemControl(LineDtr(), LineRts());
  if (mcr_ & uart::MCR_LOOP) {
    SetModemInputs(LoopbackInputs());
  } else if (was_loop) {
    SetModemInputs(line_ ? line_->ModemInputs() : 0);
  }
}

// ------------------------------------------------------------ the line side

void Uart16550::PushReceived(const uint8_t* bytes, uint32_t count) {
  // An empty FIFO starts at the front: one piece, not two.
  if (!rx_count_) rx_head_ = 0;
  const uint32_t room = static_cast<uint32_t>(RxCapacity() - rx_count_);
  const uint32_t kept = count < room ? count : room;
  const uint32_t at = (rx_head_ + rx_count_) % uart::FIFO_SIZE;
  const uint32_t first = kept < uart::FIFO_SIZE - at ? kept : uart::FIFO_SIZE - at;
  memcpy(rx_fifo_ + at, bytes, first);
  if (kept > first) memcpy(rx_fifo_, bytes + first, kept - first);
  rx_count_ = static_cast<uint8_t>(rx_count_ + kept);
  if (kept < count) line_errors_ |= uart::LSR_OE;
  // New characters restart the time-out.
  timeout_ipending_ = false;
}

void Uart16550::Receive(const uint8_t* bytes, uint32_t count) {
  PushReceived(bytes, count);
  UpdateIrq();
}

void Uart16550::AddLineErrors(uint8_t errors) {
  line_errors_ |= errors & uart::LSR_BRK_ERROR_BITS;
  UpdateIrq();
}

void Uart16550::CharacterTimeout() {
  if (fifo_enabled_ && rx_count_ && !timeout_ipending_) {
    timeout_ipending_ = true;
    UpdateIrq();
  }
}

// The caller must run UpdateIrq afterwards: a stale quiet_reads_ would let QuickRead pop from an
// empty FIFO.
void Uart16550::ClearRx() {
  rx_head_ = rx_count_ = 0;
  timeout_ipending_ = false;
}

// Dropping waiting bytes counts as the transmitter becoming empty; one that was empty already
// gives no new event.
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
      PushReceived(&byte, 1);
    } else if (line_ && !line_->Transmit(byte)) {
      break;
    }
    tx_head_ = static_cast<uint8_t>((tx_head_ + 1) % uart::FIFO_SIZE);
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
  inputs &= uart::MSR_INPUTS;
  const uint8_t changed = static_cast<uint8_t>((msr_ ^ inputs) & uart::MSR_INPUTS);
  uint8_t deltas = 0;
  if (changed & uart::MSR_CTS) deltas |= uart::MSR_DCTS;
  if (changed & uart::MSR_DSR) deltas |= uart::MSR_DDSR;
  if (changed & uart::MSR_DCD) deltas |= uart::MSR_DDCD;
  // RI reports only its trailing edge.
  if ((changed & uart::MSR_RI) && !(inputs & uart::MSR_RI)) deltas |= uart::MSR_TERI;
  msr_ = static_cast<uint8_t>(inputs | (msr_ & uart::MSR_ANY_DELTA) | deltas);
}

// DLAB and break are taken out of the format, so toggling either does not configure the line
// again. Break goes to the line by its own call.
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

}  // namespace vpc
