// UartPort: the SerialPort of an 8250/16550-family UART at a given I/O base
// address, driven under interrupt: 8 data bits with the line control the
// caller gives, one byte sent per transmitter-empty pass, the whole
// receive FIFO drained per pass with RTS dropped meanwhile, passes until
// the UART has nothing more to report. RTS also stays low while the
// receive buffer is nearly full, so a modem set for RTS/CTS holds off
// instead of sending bytes that would be lost.
#pragma once

#include "serial/serial_port.h"
#include "support/platform/platform.h"
#include "support/types.h"

// A line rate the port can run at: 2 to platform::kMaxLineRate (115200 on
// DOS).
constexpr int32_t kMinLineRate = 2;
inline bool LineRateInRange(int32_t rate) {
  return rate >= kMinLineRate && rate <= platform::kMaxLineRate;
}

class UartPort : public SerialPort {
 public:
  // LineRate := baud, Divisor := 115200 div baud (1 for a rate above
  // 115200, whose exact value the line takes at Open; 0 for one below 2),
  // LineControl := line_control, then SerialPort's Init. A baud rate of 0
  // is refused: the port is built and hooked but never opens, so every
  // send fails on its wait. Returns true when the port can work: rate not
  // 0, IRQ hooked and both buffers allocated. The UART itself is untouched
  // until Open.
  bool Init(uint8_t irq_index, uint16_t base_address, int32_t baud_rate, uint8_t line_control,
            uint16_t rx_capacity, uint16_t tx_capacity);

  // SerialPort's GetChar; when RTS is held low and the receive buffer is
  // now below a quarter full, raises RTS again and, when the receiver was
  // held, turns the receive interrupt back on.
  uint8_t GetChar() override;
  // SerialPort's SendString on a port that works: false at once, nothing
  // queued and nothing sent, when the transmitter-empty interrupt that
  // Open raised has not come within 2 ticks of the first send (a wrong
  // IRQ, no UART at the address, a port that never opened). Otherwise
  // exactly SerialPort's.
  bool SendString(TextView text, uint8_t factor) override;
  // When idle, open, with bytes queued and once a transmitter-empty
  // interrupt has come: hands the next byte to THR and enables the
  // transmitter interrupt. Runs with interrupts disabled.
  void StartTransmit() override;
  // Serves the UART in passes until IIR reports no interrupt pending: each
  // pass drains the receiver into RxBuffer (FFh stored as '#') with RTS
  // low, up to a full buffer (then ReceiverHeld), raising RTS after it
  // unless the buffer is now more than three quarters full (RtsHeld), then
  // feeds THR from TxBuffer or switches the transmitter interrupt off.
  // Stops at once when LSR or IIR reads FFh (no UART there); after 16
  // passes with work left it toggles IER, so the interrupt comes again.
  // Ends with the end-of-interrupt. Interrupts stay disabled throughout.
  void HandleInterrupt() override;
  // Hooked, not yet open and rate accepted: unmasks the IRQ and programs
  // the UART (line control, DTR RTS OUT2, both interrupts, divisor, FIFOs);
  // TransmitterSeen starts false. A rate the divisor latch cannot say
  // (below 2, above 115200) is first asked of the line
  // (platform::SetLineRate); when it refuses, RateAccepted becomes false
  // and nothing else happens. Otherwise nothing.
  void Open() override;
  // Open: FIFOs off, UART interrupts off, IRQ masked; the modem control
  // lines stay as Open set them (RTS held low goes high again). Otherwise
  // nothing.
  void Close() override;

  // ---- fields added to SerialPort's, in order
  int32_t Divisor = 0;
  uint8_t LineControl = 0;
  // False after Init with a baud rate of 0, or once the line refused the
  // rate: Open then does nothing.
  bool RateAccepted = false;
  // The handler has found THRE set since Open: the UART is there and its
  // interrupt reaches this port's IRQ.
  volatile bool TransmitterSeen = false;
  // The rate Init was given, in bits per second.
  int32_t LineRate = 0;
  // RTS is low because the receive buffer passed three quarters full; it
  // goes high when GetChar has taken the buffer below a quarter.
  volatile bool RtsHeld = false;
  // The receive buffer filled with more waiting in the UART: the receive
  // interrupt is off (and the rest waits in the UART's FIFO) until the
  // same GetChar lets RTS go high.
  volatile bool ReceiverHeld = false;

 private:
  // THR := next byte of TxBuffer, both interrupts on, TxActive.
  void SendNextByte();
  // What IER gets: the receive interrupt unless ReceiverHeld, the
  // transmitter's when transmit.
  uint8_t IerValue(bool transmit) const;
  // MCR's RTS bit := high (set) or not (cleared), the rest of MCR as read.
  void SetRts(uint16_t base, bool high);
  // Waits up to 2 ticks for TransmitterSeen; returns it.
  bool AwaitTransmitter();
  // One pass of the handler at base; false when LSR read FFh (an empty bus,
  // a removed card), and then nothing else was touched.
  bool ServeOnce(uint16_t base);
};
