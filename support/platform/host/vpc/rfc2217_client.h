// What a virtual UART's settings say to a serial server as COM-PORT-OPTION
// commands (RFC 2217): the rate from the divisor latch, data size, parity
// and stop bits from LCR, break from LCR, DTR and RTS from MCR. Each goes
// out when it changes, and only once the server has agreed to COM port
// control; what was set before that goes out when it agrees. No I/O: the
// commands queue in the codec's Output with the telnet stream's other
// bytes.
#pragma once

#include <stdint.h>

#include "support/hw/uart_regs.h"
#include "support/platform/host/vpc/telnet_codec.h"

namespace vpc {

class Rfc2217Client {
 public:
  // The line errors the server is asked to report: the UART's LSR error
  // bits, which the server's line state has at the same places.
  static constexpr uint8_t kLineErrors = uart::LSR_BRK_ERROR_BITS;

  TelnetCodec& Codec() { return codec_; }
  // The telnet opening, queued.
  void Start();

  // The UART's line settings (divisor -1 while the program has set none:
  // the server's rate stays; 0 stands for 65536).
  void Configure(int32_t divisor, uint8_t line_control);
  // The rate the port runs at while the divisor latch holds 1, for rates
  // beyond what the latch can say (above 115200); 0 for the latch's own.
  void SetExactRate(uint32_t rate);
  // RTS/CTS flow control on the server's port, or none.
  void SetHardwareFlow(bool on);
  void SetBreak(bool on);
  void SetModemOutputs(bool dtr, bool rts);
  // Queues every setting that differs from what the server was last sent,
  // when it has agreed; call it after each change and each Decode.
  void Sync();

  // The rate a divisor gives, rounded to the nearest bit per second.
  static uint32_t BaudOf(int32_t divisor);

 private:
  // Each field is the value the server is sent for it (0: not set).
  struct Settings {
    uint32_t baud = 0;
    uint8_t data_size = 0;
    uint8_t parity = 0;
    uint8_t stop_size = 0;
    uint8_t flow = 0;  // CONTROL_FLOW_HARDWARE or _NONE
    uint8_t brk = 0;  // CONTROL_BREAK_ON or _OFF
    uint8_t dtr = 0;  // CONTROL_DTR_ON or _OFF
    uint8_t rts = 0;  // CONTROL_RTS_ON or _OFF
  };
  // A one-byte setting, when it is set and the server was sent another.
  void SyncByte(uint8_t command, uint8_t wanted, uint8_t& sent);

  TelnetCodec codec_;
  uint32_t exact_rate_ = 0;
  int32_t divisor_ = -1;  // the UART's, as last configured
  Settings wanted_;
  Settings sent_;
  bool mask_sent_ = false;
};

}  // namespace vpc
