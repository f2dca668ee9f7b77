// The virtual 16550A UART, register by register: the divisor latch bank,
// IER, IIR with its priorities, FCR with 16-byte FIFOs and trigger levels,
// LCR, MCR (OUT2 gates the PC's interrupt line; loopback), LSR, MSR and the
// scratch register. update_irq-style: the identification and the interrupt
// output are recomputed after every change.
//
// The line side is a UartLine. Transmitting is immediate: a byte written to
// THR goes to the line at once when the line takes it, else it stays in
// THR (THRE clear) until RetryTransmit finds the line ready. Receiving is
// driven from outside: Receive fills the receive FIFO, LineIdle stands for
// the character time-out of a quiet line, and bytes already on the wire
// (BeginArriving) come in behind the ones the program reads.
#pragma once

#include <stdint.h>
#include <string.h>

#include "support/hw/uart_regs.h"

namespace vpc {

// What a UART needs of the line beyond it.
class UartLine {
 public:
  // Offers one byte; true when the line took it (a dead line takes and
  // drops everything), false when it cannot take it now.
  virtual bool Transmit(uint8_t byte) = 0;
  // Line settings from the divisor latch and LCR (DLAB bit clear);
  // divisor -1 when the program has not set one (keep the speed), 0 for
  // the 16550's 65536.
  virtual void Configure(int32_t divisor, uint8_t line_control) = 0;
  virtual void SetBreak(bool on) = 0;
  // DTR and RTS as MCR drives them (inactive in loopback), told at a write
  // of MCR that changes more than those two bits, before any byte written
  // after it; the machine polls them at every waiting point besides.
  virtual void ModemControl(bool dtr, bool rts) = 0;
  // The modem status inputs as MSR bits 4-7 (CTS, DSR, RI, DCD).
  virtual uint8_t ModemInputs() = 0;

 protected:
  ~UartLine() = default;
};

// Where a UART's interrupt line goes (the machine's IRQ wiring).
class IrqSink {
 public:
  virtual void IrqChanged() = 0;

 protected:
  ~IrqSink() = default;
};

class Uart16550 {
 public:
  static constexpr uint8_t kFifoSize = 16;

  // The data sheet's master-reset values; the divisor latch and the
  // scratch register keep their contents, as on the chip.
  void Reset();
  void AttachLine(UartLine* line) { line_ = line; }
  // The sink hears of every change of IrqOutput, also within one register
  // access (writing THR drops the line before the empty transmitter raises
  // it again: an edge for the 8259A).
  void ConnectIrq(IrqSink* sink) { sink_ = sink; }

  // Register access at offset 0..7 from the base address.
  uint8_t Read(uint8_t offset) {
    uint8_t value;
    return QuickRead(offset, value) ? value : ReadRegister(offset);
  }
  // The reads a driver makes for every byte it moves, or around each
  // interrupt, when they change nothing but the byte taken: LSR with no
  // error waiting to be cleared, RBR when the interrupt stays as it is,
  // MCR, IIR. False (nothing done) otherwise.
  bool QuickRead(uint8_t offset, uint8_t& value) {
    if (offset == uart::LSR && !line_errors_) {
      value = Lsr();
      return true;
    }
    if (offset == uart::RBR && quiet_reads_) {
      --quiet_reads_;
      value = PopReceived();
      if (!rx_count_ && arriving_left_) Replenish();
      return true;
    }
    if (offset == uart::MCR) {
      value = mcr_;
      return true;
    }
    // Identifying the transmitter interrupt clears it: that read goes the
    // full way.
    if (offset == uart::IIR && iir_ != uart::IIR_THRI) {
      value = static_cast<uint8_t>(iir_ | (fifo_enabled_ ? uart::IIR_FIFO_ENABLED : 0));
      return true;
    }
    return false;
  }
  void Write(uint8_t offset, uint8_t value);
  // The writes a driver makes around each interrupt when they change no
  // interrupt: MCR with OUT2 and loopback as they are (DTR, RTS, OUT1
  // alone); IER as it is, without ETBEI (whose every write raises the
  // empty transmitter anew). The identification is kept up to date by every
  // change, so such a write has nothing to recompute. False (nothing done)
  // otherwise.
  bool QuickWrite(uint8_t offset, uint8_t value) {
    if (offset == uart::MCR) {
      const uint8_t mcr = value & kMcrWritable;
      if (((mcr ^ mcr_) & uart::MCR_OUT2) != 0 || ((mcr | mcr_) & uart::MCR_LOOP) != 0) return false;
      mcr_ = mcr;
      return true;
    }
    return offset == uart::IER && value == ier_ && !(value & uart::IER_THRI) && !(lcr_ & uart::LCR_DLAB);
  }

  // The PC's IRQ line as this UART drives it: its interrupt output gated
  // by OUT2, which loopback holds inactive.
  bool IrqOutput() const;

  // ---- the line side
  // Room in the receiver (the FIFO, or the one holding register).
  uint8_t RxSpace() const;
  // Bytes arriving from the line; a byte that finds the receiver full is
  // lost and sets the overrun error.
  void Receive(const uint8_t* bytes, uint32_t count);
  // Bytes that are on the wire while the program serves the receiver (a
  // waiting point's interrupt): each time a read empties the FIFO, the
  // next of them come in, fewer than the trigger level, so the
  // identification and the interrupt line stay as they are and the handler
  // reads on as it would from a busy line. The UART reads bytes[0, count)
  // until EndArriving, which returns how many came in.
  void BeginArriving(const uint8_t* bytes, uint32_t count) {
    arriving_ = bytes;
    arriving_left_ = count;
    arrived_ = 0;
  }
  uint32_t EndArriving() {
    const uint32_t arrived = arrived_;
    arriving_ = nullptr;
    arriving_left_ = arrived_ = 0;
    return arrived;
  }
  // The line has been quiet: characters waiting below the trigger level
  // raise the character time-out, as four character times without traffic
  // would.
  void LineIdle();
  // Errors the line reports for what it delivered (a serial server's line
  // state): they show in LSR, and interrupt, as the receiver's own would.
  void LineErrors(uint8_t errors) {
    if (errors) AddLineErrors(errors);
  }
  // Offers a byte stuck in THR to the line again.
  void RetryTransmit();
  bool TransmitStalled() const { return tx_count_ != 0; }
  // The receiver listens to the line (not in loopback).
  bool ListensToLine() const { return !(mcr_ & kLoopBit); }
  // DTR and RTS as the line sees them (inactive in loopback).
  bool LineDtr() const;
  bool LineRts() const;

 private:
  static constexpr uint8_t kLoopBit = 0x10;
  static constexpr uint8_t kMcrWritable =
      uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT1 | uart::MCR_OUT2 | uart::MCR_LOOP;

  uint8_t RxCapacity() const { return fifo_enabled_ ? kFifoSize : 1; }
  uint8_t TxCapacity() const { return fifo_enabled_ ? kFifoSize : 1; }
  uint8_t Lsr() const {
    uint8_t lsr = line_errors_;
    if (rx_count_) lsr |= uart::LSR_DR;
    // A byte leaves THR for the line at once, so the shift register is
    // empty whenever THR is.
    if (!tx_count_) lsr |= uart::LSR_THRE | uart::LSR_TEMT;
    return lsr;
  }
  uint8_t ReadRegister(uint8_t offset);
  uint8_t ReadReceiver();
  // The oldest received byte out of the FIFO, which holds one at least.
  uint8_t PopReceived() {
    last_rx_ = rx_fifo_[rx_head_];
    rx_head_ = static_cast<uint8_t>((rx_head_ + 1) % kFifoSize);
    --rx_count_;
    return last_rx_;
  }
  // The next arriving bytes into the empty FIFO, below the trigger level
  // (none without FIFOs: one byte would be a new interrupt). Called where
  // a read may be quiet, that is with DLAB clear and no time-out pending.
  void Replenish() {
    uint32_t n = fifo_enabled_ ? trigger_level_ - 1u : 0;
    if (n > arriving_left_) n = arriving_left_;
    memcpy(rx_fifo_, arriving_, n);
    rx_head_ = 0;
    rx_count_ = static_cast<uint8_t>(n);
    quiet_reads_ = static_cast<uint8_t>(n);
    arriving_ += n;
    arriving_left_ -= n;
    arrived_ += n;
  }
  uint8_t TriggerLevel() const { return trigger_level_; }
  static uint8_t TriggerLevelOf(uint8_t trigger_bits);
  void UpdateIrq();
  void AddLineErrors(uint8_t errors);
  void PumpTransmitter();
  void ClearRx();
  void ClearTx();
  void ApplyLineSettings();
  void SetModemInputs(uint8_t inputs);
  uint8_t LoopbackInputs() const;
  int32_t Divisor() const;

  UartLine* line_ = nullptr;
  IrqSink* sink_ = nullptr;
  bool output_ = false;  // IrqOutput as the sink last heard it

  uint8_t rx_fifo_[kFifoSize] = {};
  uint8_t rx_head_ = 0;
  uint8_t rx_count_ = 0;
  uint8_t last_rx_ = 0;
  uint8_t tx_fifo_[kFifoSize] = {};
  uint8_t tx_head_ = 0;
  uint8_t tx_count_ = 0;

  uint8_t ier_ = 0;
  uint8_t iir_ = 0;  // interrupt ID, recomputed by UpdateIrq
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t line_errors_ = 0;  // LSR error bits until LSR is read
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint8_t dll_ = 0;
  uint8_t dlm_ = 0;
  bool divisor_set_ = false;
  bool fifo_enabled_ = false;
  uint8_t trigger_level_ = 1;  // from FCR's trigger bits, as of the last write
  bool thr_ipending_ = false;
  bool timeout_ipending_ = false;
  // Reads of RBR that leave the interrupt as it is (the count stays on one
  // side of the trigger level, no time-out pending, DLAB clear); kept by
  // UpdateIrq.
  uint8_t quiet_reads_ = 0;
  // Bytes on the wire (BeginArriving): where the next is, how many are
  // left, how many came in.
  const uint8_t* arriving_ = nullptr;
  uint32_t arriving_left_ = 0;
  uint32_t arrived_ = 0;

  // What the line was last told, to tell it only of changes.
  bool applied_ = false;
  int32_t applied_divisor_ = -1;
  uint8_t applied_format_ = 0;
  bool break_on_ = false;
};

}  // namespace vpc
