// The virtual 16550A UART, register by register, as the data sheet gives
// them: the divisor latch bank, IER, IIR with its priorities, FCR with
// 16-byte FIFOs and trigger levels, LCR, MCR (OUT2 gates the PC's
// interrupt line; loopback), LSR, MSR and the scratch register. One read
// and one write, each a switch on the offset; UpdateIrq recomputes the
// identification and the interrupt output after every change.
//
// The line side is a UartLine. A byte written to THR goes to the line at
// once when the line takes it, else it stays in THR (THRE clear) until
// RetryTransmit finds the line ready. Receiving is driven from outside:
// Receive fills the receive FIFO, CharacterTimeout stands for four
// character times without a new character, and the receive backlog holds
// bytes already on the wire behind the FIFO.
#pragma once

#include <stdint.h>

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
  // DTR and RTS as MCR drives them (inactive in loopback), told when a
  // write of MCR changes DTR, OUT2 or loopback (as opening a port does),
  // before any byte written after it. Both are polled at every waiting
  // point besides.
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
  // The most bytes the receive backlog lets in during one waiting point:
  // FIFO_SIZE - 1 fills of the FIFO, so that with the fill the line makes
  // a waiting point brings at most FIFO_SIZE fills, FIFO_SIZE * FIFO_SIZE
  // = 256 bytes.
  static constexpr uint32_t kBacklogPerWait = uart::FIFO_SIZE * (uart::FIFO_SIZE - 1u);

  // Master reset: the data sheet's values; the divisor latch and the
  // scratch register keep their contents, as on the chip.
  void Reset();
  void AttachLine(UartLine* line) { line_ = line; }
  // The sink hears of every change of IrqOutput, also within one register
  // access (writing THR drops the line before the empty transmitter raises
  // it again: an edge for the 8259A).
  void ConnectIrq(IrqSink* sink) { sink_ = sink; }

  // Register access at offset 0..7 from the base address.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The speed path beside the model, for the two reads a driver makes for
  // every byte it takes: Read without the switch and without UpdateIrq,
  // where UpdateIrq would find nothing to change. That is RBR with a byte
  // waiting and no time-out pending, when taking it (and a refill from
  // the backlog) leaves the count on the same side of the trigger level;
  // and LSR with no error to clear. True, with the value,
  // for those; false, having done nothing, for every other read. Read
  // never comes here, and the tests hold the two to the same answers.
  bool FastRead(uint8_t offset, uint8_t& value) {
    if (offset == uart::LSR) {
      if (line_errors_) return false;
      value = Lsr();
      return true;
    }
    // Without FIFOs the level is 1, and a byte waiting is at it.
    if (offset != uart::RBR || (lcr_ & uart::LCR_DLAB) || !rx_count_ || rx_count_ == trigger_level_ ||
        timeout_ipending_) {
      return false;
    }
    value = ReadRbr();
    return true;
  }

  // The PC's IRQ line as this UART drives it: its interrupt output gated
  // by OUT2, which loopback holds inactive.
  bool IrqOutput() const { return irq_output_; }

  // ---- the line side
  // Room in the receiver (the FIFO, or the one holding register).
  uint8_t RxSpace() const { return static_cast<uint8_t>(RxCapacity() - rx_count_); }
  // Bytes arriving from the line; a byte that finds the receiver full is
  // lost and sets the overrun error.
  void Receive(const uint8_t* bytes, uint32_t count);
  // The receive backlog: bytes on the wire behind the FIFO while the
  // program serves the receiver (a waiting point's interrupt). Each time a
  // read empties the FIFO, the next of them are received, fewer than the
  // trigger level, so the identification and the interrupt line stay as
  // they are and the handler reads on as it would from a busy line;
  // without FIFOs (or at level 1) one byte would be a new interrupt, and
  // none come. The UART reads bytes[0, count), at most kBacklogPerWait of
  // them, until EndBacklog, which returns how many it received.
  void BeginBacklog(const uint8_t* bytes, uint32_t count) {
    backlog_ = bytes;
    backlog_left_ = count < kBacklogPerWait ? count : kBacklogPerWait;
    backlog_taken_ = 0;
  }
  uint32_t EndBacklog() {
    const uint32_t taken = backlog_taken_;
    backlog_ = nullptr;
    backlog_left_ = backlog_taken_ = 0;
    return taken;
  }
  // Four character times passed without a new character: characters
  // waiting below the trigger level raise the character time-out.
  void CharacterTimeout();
  // Errors the line reports for what it delivered (a serial server's line
  // state): they show in LSR, and interrupt, as the receiver's own would.
  void LineErrors(uint8_t errors) {
    if (errors) AddLineErrors(errors);
  }
  // Offers a byte stuck in THR to the line again.
  void RetryTransmit();
  bool TransmitStalled() const { return tx_count_ != 0; }
  // The receiver listens to the line (not in loopback).
  bool ListensToLine() const { return !(mcr_ & uart::MCR_LOOP); }
  // DTR and RTS as the line sees them (inactive in loopback).
  bool LineDtr() const { return (mcr_ & (uart::MCR_DTR | uart::MCR_LOOP)) == uart::MCR_DTR; }
  bool LineRts() const { return (mcr_ & (uart::MCR_RTS | uart::MCR_LOOP)) == uart::MCR_RTS; }

 private:
  uint8_t RxCapacity() const { return fifo_enabled_ ? uart::FIFO_SIZE : 1; }
  uint8_t TxCapacity() const { return fifo_enabled_ ? uart::FIFO_SIZE : 1; }
  uint8_t Lsr() const {
    uint8_t lsr = line_errors_;
    if (rx_count_) lsr |= uart::LSR_DR;
    // A byte leaves THR for the line at once, so the shift register is
    // empty whenever THR is.
    if (!tx_count_) lsr |= uart::LSR_THRE | uart::LSR_TEMT;
    return lsr;
  }
  // The receiver's side of reading RBR, without UpdateIrq: the oldest
  // byte out, the time-out cleared, the backlog's next bytes into an
  // empty FIFO.
  uint8_t ReadRbr() {
    if (rx_count_) {
      last_rx_ = rx_fifo_[rx_head_];
      rx_head_ = static_cast<uint8_t>((rx_head_ + 1) % uart::FIFO_SIZE);
      --rx_count_;
    }
    timeout_ipending_ = false;
    if (!rx_count_ && backlog_left_) ReceiveFromBacklog();
    return last_rx_;
  }
  // The backlog's next bytes into the empty FIFO, below the trigger level.
  void ReceiveFromBacklog();
  // Bytes into the receiver, without UpdateIrq: the one way in for the
  // line's bytes and the backlog's.
  void PushReceived(const uint8_t* bytes, uint32_t count);
  void WriteThr(uint8_t value);
  void WriteFcr(uint8_t value);
  void WriteMcr(uint8_t value);
  // The identification (iir_) from the enabled, pending sources, then the
  // interrupt output, told to the sink when it changes. Nothing else.
  void UpdateIrq();
  void AddLineErrors(uint8_t errors);
  void PumpTransmitter();
  void ClearRx();
  void ClearTx();
  void ApplyLineSettings();
  void SetModemInputs(uint8_t inputs);
  uint8_t LoopbackInputs() const;
  int32_t Divisor() const;
  static uint8_t TriggerLevelOf(uint8_t fcr);

  UartLine* line_ = nullptr;
  IrqSink* sink_ = nullptr;

  // ---- the registers
  uint8_t ier_ = 0;
  uint8_t iir_ = uart::IIR_NO_INT;  // the interrupt ID, kept by UpdateIrq
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t line_errors_ = 0;  // LSR's error bits until LSR is read
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint8_t dll_ = 0;
  uint8_t dlm_ = 0;
  bool divisor_set_ = false;  // the program wrote the latch
  bool fifo_enabled_ = false;
  // From FCR's trigger bits as of the last write; 1 without FIFOs, where
  // every byte is an interrupt.
  uint8_t trigger_level_ = 1;
  bool thr_ipending_ = false;
  bool timeout_ipending_ = false;
  bool irq_output_ = false;  // kept by UpdateIrq

  // ---- the FIFOs (one byte each without FIFOs)
  uint8_t rx_fifo_[uart::FIFO_SIZE] = {};
  uint8_t rx_head_ = 0;
  uint8_t rx_count_ = 0;
  uint8_t last_rx_ = 0;  // what RBR reads when the receiver is empty
  uint8_t tx_fifo_[uart::FIFO_SIZE] = {};
  uint8_t tx_head_ = 0;
  uint8_t tx_count_ = 0;

  // ---- the receive backlog (BeginBacklog): where the next byte is, how
  // many are left, how many were received.
  const uint8_t* backlog_ = nullptr;
  uint32_t backlog_left_ = 0;
  uint32_t backlog_taken_ = 0;

  // ---- what the line was last told, to tell it only of changes
  bool applied_ = false;
  int32_t applied_divisor_ = -1;
  uint8_t applied_format_ = 0;
  bool break_on_ = false;
};

}  // namespace vpc
