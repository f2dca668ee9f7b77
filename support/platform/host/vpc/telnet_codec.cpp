// The client side of a telnet stream to a serial server.
#include "support/platform/host/vpc/telnet_codec.h"

namespace vpc {

namespace {

using namespace telnet;

// What this client does itself: binary data, no go-aheads, COM port control.
bool WeMay(uint8_t option) { return option == OPT_BINARY || option == OPT_SGA || option == OPT_COM_PORT; }
// What it lets the server do. Echo stays off: the modem's own echo is the
// one the program reads.
bool ServerMay(uint8_t option) { return option == OPT_BINARY || option == OPT_SGA; }

}  // namespace

void TelnetCodec::Start() {
  us_[OPT_BINARY] = kWantYes;
  Send3(IAC, WILL, OPT_BINARY);
  him_[OPT_BINARY] = kWantYes;
  Send3(IAC, DO, OPT_BINARY);
  us_[OPT_COM_PORT] = kWantYes;
  asked_com_port_ = true;
  Send3(IAC, WILL, OPT_COM_PORT);
}

TelnetCodec::ComPort TelnetCodec::ComPortState() const {
  switch (us_[OPT_COM_PORT]) {
    case kYes: return ComPort::kAgreed;
    case kWantYes: return ComPort::kAsked;
    default: return asked_com_port_ ? ComPort::kRefused : ComPort::kAsked;
  }
}

void TelnetCodec::Send3(uint8_t a, uint8_t b, uint8_t c) {
  out_.push_back(static_cast<char>(a));
  out_.push_back(static_cast<char>(b));
  out_.push_back(static_cast<char>(c));
}

// Each side's state changes only on news, and an answer goes out only for
// a change: a request for what already holds is not answered, so two ends
// never bounce a request between them.
void TelnetCodec::Command(uint8_t verb, uint8_t option) {
  if (verb == WILL || verb == WONT) {
    Side& side = him_[option];
    if (verb == WILL) {
      if (side == kNo) {
        const bool accept = ServerMay(option);
        side = accept ? kYes : kNo;
        Send3(IAC, accept ? DO : DONT, option);
      } else {
        side = kYes;
      }
    } else if (side == kYes) {
      side = kNo;
      Send3(IAC, DONT, option);
    } else {
      side = kNo;  // our request refused, or nothing new
    }
    return;
  }
  Side& side = us_[option];
  if (verb == DO) {
    if (side == kNo) {
      const bool accept = WeMay(option);
      side = accept ? kYes : kNo;
      Send3(IAC, accept ? WILL : WONT, option);
    } else {
      side = kYes;
    }
  } else if (side == kYes) {
    side = kNo;
    Send3(IAC, WONT, option);
  } else {
    side = kNo;
  }
}

void TelnetCodec::Subnegotiation() {
  if (!sb_com_port_ || sb_len_ < 1) return;
  if (sb_[0] == CPO_SERVER_OFFSET + CPO_FLOWCONTROL_SUSPEND || sb_[0] == CPO_SERVER_OFFSET + CPO_FLOWCONTROL_RESUME) {
    suspended_ = sb_[0] == CPO_SERVER_OFFSET + CPO_FLOWCONTROL_SUSPEND;
    return;
  }
  if (sb_len_ < 2) return;
  // The server's answers to our settings echo what it applied; only its
  // notifications matter here.
  switch (sb_[0]) {
    case CPO_SERVER_OFFSET + CPO_NOTIFY_LINESTATE:
      line_state_ = static_cast<uint8_t>(line_state_ | sb_[1]);
      break;
    case CPO_SERVER_OFFSET + CPO_NOTIFY_MODEMSTATE:
      modem_state_ = sb_[1];
      modem_state_known_ = true;
      break;
    default:
      break;
  }
}

bool TelnetCodec::AfterIac(uint8_t b) {
  state_ = State::kData;
  if (b == IAC) return true;
  if (b >= WILL) {
    verb_ = b;
    state_ = State::kOption;
  } else if (b == SB) {
    state_ = State::kSbOption;
  }
  // Anything else (NOP, a go-ahead, an interrupt or a data mark) means
  // nothing on a modem line.
  return false;
}

size_t TelnetCodec::Decode(uint8_t* bytes, size_t n) {
  size_t data = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == NUL) break;  // a bare CR, as a virtual terminal sends it
        [[fallthrough]];
      case State::kData:
        if (b == IAC) {
          state_ = State::kIac;
        } else {
          bytes[data++] = b;
          if (b == CR && !BinaryIn()) state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (AfterIac(b)) bytes[data++] = b;
        break;
      case State::kOption:
        Command(verb_, b);
        state_ = State::kData;
        break;
      case State::kSbOption:
        sb_com_port_ = b == OPT_COM_PORT;
        sb_len_ = 0;
        state_ = State::kSb;
        break;
      case State::kSb:
        if (b == IAC) {
          state_ = State::kSbIac;
        } else if (sb_len_ < kSbMax) {
          sb_[sb_len_++] = b;
        }
        break;
      case State::kSbIac:
        if (b == IAC) {
          if (sb_len_ < kSbMax) sb_[sb_len_++] = b;
          state_ = State::kSb;
        } else if (b == SE) {
          Subnegotiation();
          state_ = State::kData;
        } else {
          // A server that forgot the SE: the subnegotiation is dropped and
          // the byte read as the command it is.
          if (AfterIac(b)) bytes[data++] = b;
        }
        break;
    }
  }
  return data;
}

void TelnetCodec::EncodeData(const uint8_t* data, size_t n) {
  const bool binary = BinaryOut();
  for (size_t i = 0; i < n; ++i) {
    out_.push_back(static_cast<char>(data[i]));
    if (data[i] == IAC) out_.push_back(static_cast<char>(IAC));
    else if (data[i] == CR && !binary) out_.push_back(static_cast<char>(NUL));
  }
}

void TelnetCodec::SendComPort(uint8_t command, const uint8_t* value, size_t n) {
  Send3(IAC, SB, OPT_COM_PORT);
  out_.push_back(static_cast<char>(command));
  for (size_t i = 0; i < n; ++i) {
    out_.push_back(static_cast<char>(value[i]));
    if (value[i] == IAC) out_.push_back(static_cast<char>(IAC));
  }
  out_.push_back(static_cast<char>(IAC));
  out_.push_back(static_cast<char>(SE));
}

}  // namespace vpc
