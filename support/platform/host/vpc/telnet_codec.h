// The client side of a telnet stream to a serial server: option
// negotiation (RFC 854/855, answered so that no two ends loop), BINARY both
// ways (RFC 856), COM-PORT-OPTION (RFC 2217), FFh data bytes doubled and
// undoubled, commands and subnegotiations taken out of the data wherever
// reads happen to split them. No I/O: bytes from the server go through
// Decode, bytes for the server collect in Output.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vpc {

namespace telnet {

constexpr uint8_t SE = 240;    // end of subnegotiation
constexpr uint8_t NOP = 241;
constexpr uint8_t SB = 250;    // subnegotiation begins
constexpr uint8_t WILL = 251;
constexpr uint8_t WONT = 252;
constexpr uint8_t DO = 253;
constexpr uint8_t DONT = 254;
constexpr uint8_t IAC = 255;   // interpret as command; doubled as data

constexpr uint8_t CR = 0x0D;
constexpr uint8_t NUL = 0x00;

constexpr uint8_t OPT_BINARY = 0;
constexpr uint8_t OPT_ECHO = 1;
constexpr uint8_t OPT_SGA = 3;        // suppress go-ahead
constexpr uint8_t OPT_COM_PORT = 44;  // COM-PORT-OPTION

// COM-PORT-OPTION commands as the client sends them; the server's answers
// and notifications carry the same code plus SERVER_OFFSET.
constexpr uint8_t CPO_SIGNATURE = 0;
constexpr uint8_t CPO_SET_BAUDRATE = 1;
constexpr uint8_t CPO_SET_DATASIZE = 2;
constexpr uint8_t CPO_SET_PARITY = 3;
constexpr uint8_t CPO_SET_STOPSIZE = 4;
constexpr uint8_t CPO_SET_CONTROL = 5;
constexpr uint8_t CPO_NOTIFY_LINESTATE = 6;
constexpr uint8_t CPO_NOTIFY_MODEMSTATE = 7;
constexpr uint8_t CPO_FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t CPO_FLOWCONTROL_RESUME = 9;
constexpr uint8_t CPO_SET_LINESTATE_MASK = 10;
constexpr uint8_t CPO_SET_MODEMSTATE_MASK = 11;
constexpr uint8_t CPO_SERVER_OFFSET = 100;

constexpr uint8_t PARITY_NONE = 1;
constexpr uint8_t PARITY_ODD = 2;
constexpr uint8_t PARITY_EVEN = 3;
constexpr uint8_t PARITY_MARK = 4;
constexpr uint8_t PARITY_SPACE = 5;

constexpr uint8_t STOP_1 = 1;
constexpr uint8_t STOP_2 = 2;
constexpr uint8_t STOP_1_5 = 3;

constexpr uint8_t CONTROL_FLOW_NONE = 1;
constexpr uint8_t CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_BREAK_ON = 5;
constexpr uint8_t CONTROL_BREAK_OFF = 6;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;

}  // namespace telnet

class TelnetCodec {
 public:
  // Where the server stands on COM port control.
  enum class ComPort { kAsked, kAgreed, kRefused };

  // The client's opening: BINARY asked for both ways, COM-PORT-OPTION
  // offered. Queued in Output.
  void Start();

  // Takes n bytes from the server and leaves the data among them at the
  // front of bytes, in order; returns how many. Commands are acted on
  // (answers queue in Output); a command or subnegotiation cut by the end
  // of the bytes goes on with the next call.
  size_t Decode(uint8_t* bytes, size_t n);

  // Queues data for the server: FFh doubled, and a CR followed by NUL
  // while BINARY is off towards the server, as a network virtual terminal
  // must send it.
  void EncodeData(const uint8_t* data, size_t n);
  // Queues IAC SB COM-PORT-OPTION command value... IAC SE, FFh in the value
  // doubled.
  void SendComPort(uint8_t command, const uint8_t* value, size_t n);

  // Bytes for the server, oldest first; the caller removes what it sent.
  std::string& Output() { return out_; }

  ComPort ComPortState() const;
  // BINARY towards the server (we send binary) and from it.
  bool BinaryOut() const { return us_[telnet::OPT_BINARY] == kYes; }
  bool BinaryIn() const { return him_[telnet::OPT_BINARY] == kYes; }
  // The last NOTIFY-MODEMSTATE (MSR layout); false before the first one.
  bool ModemState(uint8_t& state) const {
    state = modem_state_;
    return modem_state_known_;
  }
  // The server asked for a pause in everything sent to it
  // (FLOWCONTROL-SUSPEND), until it resumes.
  bool Suspended() const { return suspended_; }
  // The NOTIFY-LINESTATE bits (LSR layout) that came since the last call,
  // ORed together.
  uint8_t TakeLineState() {
    const uint8_t s = line_state_;
    line_state_ = 0;
    return s;
  }

 private:
  // An option's state on one side (RFC 1143's, without the queue bits:
  // this client asks only to enable, never to disable).
  enum Side : uint8_t { kNo, kYes, kWantYes };
  enum class State : uint8_t { kData, kCr, kIac, kOption, kSbOption, kSb, kSbIac };
  static constexpr size_t kSbMax = 32;  // longer subnegotiations are cut

  void Command(uint8_t verb, uint8_t option);
  void Send3(uint8_t a, uint8_t b, uint8_t c);
  void Subnegotiation();
  // The byte after an IAC: true when it is a data byte (a doubled FFh).
  bool AfterIac(uint8_t b);

  State state_ = State::kData;
  uint8_t verb_ = 0;  // WILL/WONT/DO/DONT awaiting its option
  uint8_t sb_[kSbMax] = {};
  size_t sb_len_ = 0;
  bool sb_com_port_ = false;
  Side us_[256] = {};
  Side him_[256] = {};
  bool asked_com_port_ = false;
  bool modem_state_known_ = false;
  uint8_t modem_state_ = 0;
  uint8_t line_state_ = 0;
  bool suspended_ = false;
  std::string out_;
};

}  // namespace vpc
