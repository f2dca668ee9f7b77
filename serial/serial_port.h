// SerialPort: the serial port object the command loop talks to. It owns a
// receive and a transmit RingBuffer, hooks its IRQ through the interrupt
// routing and offers byte and line I/O with receive time-outs. UartPort
// supplies the hardware side (StartTransmit, HandleInterrupt, Open, Close).
//
// The virtual operations are declared in the fixed slot order of the port's
// table; every internal call of one goes through the table, so a
// descendant's version runs.
#pragma once

#include "serial/port_trace.h"
#include "serial/ring_buffer.h"
#include "support/platform/platform.h"
#include "support/short_string.h"
#include "support/types.h"

class SerialPort {
 public:
  // Creates both buffers and hooks the IRQ; Hooked tells whether that
  // succeeded. RxTimeoutTicks starts at 40.
  void Init(uint8_t irq_index, uint16_t base_address, uint16_t rx_capacity, uint16_t tx_capacity);

  // ---- table of virtual operations, in slot order
  // Close, unhook (when hooked), release both buffers.
  virtual void Done();
  // Oldest received byte, waiting up to RxTimeoutTicks, or less when the
  // line hangs up; on time-out returns 0 and sets TimedOut, otherwise clears
  // it. A byte that is there when the time runs out counts.
  virtual uint8_t GetChar();
  // Queues one byte (false when TxBuffer is full) and calls StartTransmit
  // in either case.
  virtual bool PutChar(uint8_t byte);
  // line := the bytes up to and including a LF, or up to a time-out,
  // without the trailing CR and LF characters. A longer line comes in
  // pieces of at most 255 bytes: every piece but the last sets
  // LineContinues, and the pieces joined are the line (CRs at the end of a
  // piece wait for the next one, since they may turn out to be the line's
  // end). The caller's storage takes the line, so no copy of it is made.
  // The SMS prompt, a line that is so far exactly "> " and then silent for
  // 2 ticks, ends there: "> " with PromptSeen set.
  virtual void ReadLine(ShortString& line);
  // Queues every byte, then waits at most length * factor ticks for
  // TxBuffer to drain; returns TxEmpty.
  virtual bool SendString(TextView text, uint8_t factor);
  // SendString of text followed by CR LF; a text too long to take CR LF
  // within 255 characters is sent first, and CR LF after it.
  virtual bool SendLine(TextView text, uint8_t factor);
  // Hands one byte to the hardware when the transmitter is idle.
  virtual void StartTransmit() = 0;
  virtual bool CharReady();
  virtual bool TxEmpty();
  // Body of the hardware interrupt handler; ends with SendEoi.
  virtual void HandleInterrupt() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;

  // ---- not virtual
  void SetRxTimeout(uint16_t ticks) { RxTimeoutTicks = ticks; }
  // Unmask / mask the IRQ, each acting once (kept in step with Enabled).
  void EnableIrq();
  void DisableIrq();
  // End-of-interrupt for the port's IRQ (slave then master for IRQ 8-15).
  void SendEoi();

  // ---- fields, in order
  uint8_t IrqIndex = 0;
  RingBuffer RxBuffer;
  RingBuffer TxBuffer;
  bool Hooked = false;
  bool Enabled = false;
  uint16_t BaseAddress = 0;
  volatile bool TxActive = false;
  uint16_t RxTimeoutTicks = 40;
  bool TimedOut = false;
  // Sees every byte sent and received when set; none by default.
  PortTrace* Trace = nullptr;
  // The latest ReadLine returned a piece of a line that goes on.
  bool LineContinues = false;
  // CRs read at the end of the latest piece and not yet part of a line.
  uint8_t HeldCrs = 0;
  // The latest ReadLine ended at the SMS prompt.
  bool PromptSeen = false;

 protected:
  ~SerialPort() = default;

 private:
  // A wait for a byte, up to ticks (0: without limit); false when none
  // came.
  bool AwaitData(uint16_t ticks);  // ports live in static storage; never deleted
};

// In the header, so that a port whose GetChar adds to it (UartPort's RTS
// release) takes a byte without a second call: GetChar runs for every byte.
inline uint8_t SerialPort::GetChar() {
  if (!RxBuffer.HasData() && !AwaitData(RxTimeoutTicks)) {
    TimedOut = true;
    return 0;
  }
  // The interrupt handler puts into the same buffer (and only adds).
  platform::DisableInterrupts();
  const uint8_t byte = RxBuffer.GetUnchecked();
  TimedOut = false;
  platform::EnableInterrupts();
  return byte;
}
