// The telnet codec of serial-server lines: negotiation answers, data with
// commands and subnegotiations cut anywhere by the reads, the bytes sent.
#include "support/platform/host/vpc/telnet_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using vpc::TelnetCodec;
using ComPort = TelnetCodec::ComPort;

// What a serial server says on connect before it hears anything (the
// order a real one uses), and its agreement to what the client asks.
const std::string kServerOpening = "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c"s;

// Bytes as two-digit hex with a space between, so that a failed comparison shows control bytes
// readably: FFh FBh 00h gives "ff fb 00". Going through unsigned char keeps c >> 4 within 0 to 15;
// a negative char would index outside kDigits.
std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Decodes one read; the data it held.
std::string Feed(TelnetCodec& codec, const std::string& bytes) {
  // Decode works in place: it leaves the data at the front of the buffer and returns its length,
  // so the const input is first copied to a vector it may write to.
  std::vector<uint8_t> buf(bytes.begin(), bytes.end());
  const size_t n = codec.Decode(buf.data(), buf.size());
  return std::string(buf.begin(), buf.begin() + static_cast<long>(n));
}

// Empties the codec's output after copying it, so that the next call shows only what was queued
// since this one.
std::string TakeOutput(TelnetCodec& codec) {
  std::string out = codec.Output();
  codec.Output().clear();
  return out;
}

// FF FB is WILL and FF FD is DO; option 00h is binary, 2Ch COM port control. No answer has been
// fed yet, so the state stays at kAsked.
TEST(TelnetCodec, OpeningAsksForBinaryBothWaysAndComPortControl) {
  TelnetCodec codec;
  codec.Start();
  EXPECT_EQ(Hex("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2c"s), Hex(TakeOutput(codec)));
  EXPECT_EQ(ComPort::kAsked, codec.ComPortState());
}

struct Negotiation {
  const char* name;
  std::string server;   // what the server sends after the client's opening
  std::string answers;  // what the client sends back
  ComPort com_port;
  // Both turn true only in the rows where the server sends WILL 0 (FF FB 00) as well as DO 0 (FF
  // FD 00).
  bool binary_in, binary_out;
};

TEST(TelnetCodec, AnswersNegotiationWithoutLooping) {
  // The first row traced: WILL 3 is answered DO 3, DO 3 is answered WILL 3, WILL 1 is answered
  // DONT 1; DONT 1 concerns something already off and gets nothing. Sent twice, only WILL 1 draws
  // another DONT 1. A string holding a 00h byte needs its length given, or construction from the
  // literal would end at that byte.
  const Negotiation cases[] = {
      // Go-ahead suppression taken both ways, echo refused; the requests
      // the client made itself are agreed without an answer.
      {"server's opening", kServerOpening, "\xff\xfd\x03\xff\xfb\x03\xff\xfe\x01", ComPort::kAgreed, true, true},
      // Only what is still refused is refused again.
      {"the same again", kServerOpening + kServerOpening, "\xff\xfd\x03\xff\xfb\x03\xff\xfe\x01\xff\xfe\x01",
       ComPort::kAgreed, true, true},
      {"com port refused", std::string("\xff\xfe\x2c", 3), "", ComPort::kRefused, false, false},
      {"com port agreed, then withdrawn", std::string("\xff\xfd\x2c\xff\xfe\x2c", 6), std::string("\xff\xfc\x2c", 3),
       ComPort::kRefused, false, false},
      {"binary refused both ways", std::string("\xff\xfc\x00\xff\xfe\x00\xff\xfd\x2c", 9), "", ComPort::kAgreed,
       false, false},
      {"binary on, then off from the server", std::string("\xff\xfb\x00\xff\xfc\x00", 6), std::string("\xff\xfe\x00", 3),
       ComPort::kAsked, false, false},
      {"unknown options refused", "\xff\xfd\x18\xff\xfb\x05", "\xff\xfc\x18\xff\xfe\x05", ComPort::kAsked, false, false},
      {"the server offering to be the client is refused", "\xff\xfb\x2c", "\xff\xfe\x2c", ComPort::kAsked, false, false},
      {"refusals of what is off are not answered", "\xff\xfc\x05\xff\xfe\x05", "", ComPort::kAsked, false, false},
  };
  for (const Negotiation& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    codec.Start();
    // Drops the client's own opening, so that the answers compared below are replies to the server
    // alone.
    TakeOutput(codec);
    EXPECT_EQ("", Feed(codec, c.server));
    EXPECT_EQ(Hex(c.answers), Hex(TakeOutput(codec)));
    EXPECT_EQ(c.com_port, codec.ComPortState());
    EXPECT_EQ(c.binary_in, codec.BinaryIn());
    EXPECT_EQ(c.binary_out, codec.BinaryOut());
  }
}

// modem_state is an int because FFh is itself a state under test, which leaves no byte value free
// to mean "none".
struct Stream {
  const char* name;
  std::string bytes;  // from the server, after its opening
  std::string data;
  int modem_state;    // -1: no notification
  uint8_t line_state;
};

// Every stream decoded whole, cut once at every place, and a byte at a
// time: the data and the notifications must not depend on the reads.
TEST(TelnetCodec, DataAndNotificationsWhereverReadsCut) {
  // Line state gathers: 04h and then 08h must read as 0Ch. Modem state does not: after 80h and
  // then 20h it reads 20h. An FFh inside a subnegotiation comes doubled, so FF FF before FF F0 is
  // the value FFh and then the end.
  const Stream cases[] = {
      {"plain data", "ATI\r\nOK\r\n", "ATI\r\nOK\r\n", -1, 0},
      {"doubled FFh is one data byte", "a\xff\xff\xff\xff" "b", "a\xff\xff" "b", -1, 0},
      {"a command inside data", std::string("O\xff\xf1K\xff\xf9", 6), "OK", -1, 0},
      {"negotiation inside data", std::string("O\xff\xfb\x03K", 5), "OK", -1, 0},
      {"modem state", std::string("x\xff\xfa\x2c\x6b\xb0\xff\xf0y", 9), "xy", 0xB0, 0},
      {"modem state FFh doubled inside", std::string("\xff\xfa\x2c\x6b\xff\xff\xff\xf0", 8), "", 0xFF, 0},
      {"line state errors gathered", std::string("\xff\xfa\x2c\x6a\x04\xff\xf0\xff\xfa\x2c\x6a\x08\xff\xf0z", 15), "z",
       -1, 0x0C},
      {"answers to settings are not data", std::string("\xff\xfa\x2c\x65\x00\x00\x4b\x00\xff\xf0OK", 12), "OK", -1, 0},
      {"another option's subnegotiation", std::string("\xff\xfa\x18\x01\xff\xf0OK", 8), "OK", -1, 0},
      {"a subnegotiation without SE ends at the next command",
       std::string("\xff\xfa\x2c\x6b\x80\xff\xfa\x2c\x6b\x20\xff\xf0!", 13), "!", 0x20, 0},
      {"CR NUL is data in binary mode", std::string("\r\0", 2), std::string("\r\0", 2), -1, 0},
  };
  for (const Stream& c : cases) {
    // For the 9 bytes of "plain data", cuts 0 to 9 split the stream in two, with an empty read at
    // either end of that range, and 10 selects the byte-at-a-time run.
    for (size_t cut = 0; cut <= c.bytes.size() + 1; ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      TelnetCodec codec;
      codec.Start();
      Feed(codec, kServerOpening);
      std::string data;
      if (cut <= c.bytes.size()) {
        data = Feed(codec, c.bytes.substr(0, cut));
        data += Feed(codec, c.bytes.substr(cut));
      } else {
        // Each command is now spread over several Decode calls, so whatever the codec knows of an
        // unfinished one must survive between them.
        for (char b : c.bytes) data += Feed(codec, std::string(1, b));
      }
      EXPECT_EQ(Hex(c.data), Hex(data));
      uint8_t state = 0;
      // The return value tells whether a notification has come at all; state means something only
      // when it is true.
      EXPECT_EQ(c.modem_state >= 0, codec.ModemState(state));
      if (c.modem_state >= 0) {
        EXPECT_EQ(c.modem_state, state);
      }
      EXPECT_EQ(c.line_state, codec.TakeLineState());
      // Taking the line state also clears it, so errors already reported are not seen a second
      // time.
      EXPECT_EQ(0, codec.TakeLineState());
    }
  }
}

TEST(TelnetCodec, ServerPausesAndResumesWhatItIsSent) {
  TelnetCodec codec;
  codec.Start();
  Feed(codec, kServerOpening);
  EXPECT_FALSE(codec.Suspended());
  // The read ends between the FF and the F0 of the closing SE. The data before the command is
  // handed over at once, but the pause must wait for the missing byte.
  EXPECT_EQ("a", Feed(codec, "a\xff\xfa\x2c\x6c\xff"s));
  EXPECT_FALSE(codec.Suspended()) << "not before the SE";
  // The literal is in two pieces because b is a hex digit and would otherwise be read as part of
  // the \xf0 escape.
  EXPECT_EQ("b", Feed(codec, "\xf0" "b"s));
  EXPECT_TRUE(codec.Suspended());
  EXPECT_EQ("", Feed(codec, "\xff\xfa\x2c\x6d\xff\xf0"s));
  EXPECT_FALSE(codec.Suspended());
}

TEST(TelnetCodec, BareCrOfAVirtualTerminalWithoutBinary) {
  TelnetCodec codec;
  codec.Start();
  // WONT 0 and DONT 0 refuse binary both ways, which leaves the virtual terminal's rule that a
  // bare CR travels as CR NUL.
  Feed(codec, std::string("\xff\xfc\x00\xff\xfe\x00", 6));
  // Eight bytes become seven: the NUL after the second CR is dropped, while CR LF passes
  // unchanged. The last CR is delivered without waiting for its NUL, so the codec must remember it
  // for the next read.
  EXPECT_EQ(Hex(std::string("OK\r\n\r!\r", 7)), Hex(Feed(codec, std::string("OK\r\n\r\0!\r", 8))));
  EXPECT_EQ(Hex("x"), Hex(Feed(codec, std::string("\0x", 2))));  // the NUL of the CR before
  TakeOutput(codec);
  const std::string sent = "AT\r";
  // The CR is the last byte given, and its NUL is added at once instead of waiting to see what
  // follows.
  codec.EncodeData(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
  EXPECT_EQ(Hex(std::string("AT\r\0", 4)), Hex(TakeOutput(codec)));
}

TEST(TelnetCodec, SendsDataAndCommandsWithFFhDoubled) {
  TelnetCodec codec;
  codec.Start();
  // The opening agrees binary, so below CR LF goes out without a NUL and only FFh is changed.
  Feed(codec, kServerOpening);
  TakeOutput(codec);
  const std::string data = "\xff" "AT\r\n\xff";
  codec.EncodeData(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_EQ(Hex("\xff\xff" "AT\r\n\xff\xff"), Hex(TakeOutput(codec)));
  // One of the four baud rate bytes is FFh, so the doubling must also happen inside a
  // subnegotiation: 4 value bytes become 5, and with FF FA 2C 01 before and FF F0 after the frame
  // has 11.
  const uint8_t baud[] = {0x00, 0x00, 0xff, 0x00};
  codec.SendComPort(vpc::telnet::CPO_SET_BAUDRATE, baud, sizeof baud);
  EXPECT_EQ(Hex(std::string("\xff\xfa\x2c\x01\x00\x00\xff\xff\x00\xff\xf0", 11)), Hex(TakeOutput(codec)));
}

}  // namespace
