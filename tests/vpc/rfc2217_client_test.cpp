// The UART's settings as COM-PORT-OPTION commands: what each divisor and
// LCR say, each sent only when it changes, nothing before the server agreed.
#include "support/platform/host/vpc/rfc2217_client.h"

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using vpc::Rfc2217Client;

// IAC SB COM-PORT-OPTION command value... IAC SE (no FFh in these values).
std::string Cmd(uint8_t command, std::initializer_list<uint8_t> value) {
  std::string s = "\xff\xfa\x2c"s;
  s += static_cast<char>(command);
  for (uint8_t v : value) s += static_cast<char>(v);
  return s + "\xff\xf0";
}

// The rate travels as four bytes, most significant first: 9600 is 2580h, so 00 00 25 80.
std::string Baud(uint32_t b) {
  return Cmd(1, {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 8),
                 static_cast<uint8_t>(b)});
}

// Bits 1 to 4, placed as in the LSR: overrun, parity error, framing error, break.
const std::string kLineStateMask = Cmd(10, {0x1E});

// Empties the output as it returns it, so each expectation sees only what was sent since the last
// call.
std::string Take(Rfc2217Client& client) {
  std::string out = client.Codec().Output();
  client.Codec().Output().clear();
  return out;
}

// A client whose server has agreed to COM port control, its opening and
// the line-state mask already taken.
void Agree(Rfc2217Client& client) {
  // Start comes before the answer, so that DO COM-PORT-OPTION (FFh FDh 2Ch) replies to an offer
  // already made. Nothing is configured yet, so what Take drops holds no line settings.
  client.Start();
  std::string agree = "\xff\xfd\x2c"s;
  client.Codec().Decode(reinterpret_cast<uint8_t*>(agree.data()), agree.size());
  client.Sync();
  Take(client);
}

TEST(Rfc2217Client, LineSettingsFromDivisorAndLcr) {
  struct Case {
    // The rate is 115200 / divisor to the nearest whole number: 7 gives 16457.14, sent as 16457; a
    // latch of 0 counts as 65536 and gives 1.76, sent as 2. With -1 the rate command is left out
    // and the rest still goes.
    int32_t divisor;
    // Bits 0-1 are the data bits less 5, bit 2 the longer stop, bits 3-5 the parity. 1Ah is 011 0
    // 10: even parity (3), one stop bit (1), 7 data bits.
    uint8_t lcr;
    std::string sent;
  } const cases[] = {
      {12, 0x03, Baud(9600) + Cmd(2, {8}) + Cmd(3, {1}) + Cmd(4, {1})},        // 8N1
      {1, 0x1A, Baud(115200) + Cmd(2, {7}) + Cmd(3, {3}) + Cmd(4, {1})},       // 7E1
      {6, 0x0F, Baud(19200) + Cmd(2, {8}) + Cmd(3, {2}) + Cmd(4, {2})},        // 8O2
      {96, 0x2A, Baud(1200) + Cmd(2, {7}) + Cmd(3, {4}) + Cmd(4, {1})},        // mark
      {96, 0x3A, Baud(1200) + Cmd(2, {7}) + Cmd(3, {5}) + Cmd(4, {1})},        // space
      {1047, 0x04, Baud(110) + Cmd(2, {5}) + Cmd(3, {1}) + Cmd(4, {3})},       // 5 bits, 1.5 stop
      {7, 0x03, Baud(16457) + Cmd(2, {8}) + Cmd(3, {1}) + Cmd(4, {1})},        // rounded
      {0, 0x03, Baud(2) + Cmd(2, {8}) + Cmd(3, {1}) + Cmd(4, {1})},            // latch 0: 65536
      {-1, 0x03, Cmd(2, {8}) + Cmd(3, {1}) + Cmd(4, {1})},                     // no rate set yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("divisor " + std::to_string(c.divisor) + ", LCR " + std::to_string(c.lcr));
    // A new client for each case: one kept across cases would leave out whatever equals the case
    // before, such as the 8 data bits.
    Rfc2217Client client;
    Agree(client);
    client.Configure(c.divisor, c.lcr);
    EXPECT_EQ(c.sent, Take(client));
  }
}

TEST(Rfc2217Client, RateBeyondTheLatchWhileItHoldsOne) {
  Rfc2217Client client;
  Agree(client);
  client.SetExactRate(921600);
  EXPECT_EQ("", Take(client)) << "nothing before the UART is configured";
  client.Configure(1, 0x03);
  EXPECT_EQ(Baud(921600) + Cmd(2, {8}) + Cmd(3, {1}) + Cmd(4, {1}), Take(client));
  // Divisor 12 puts the exact rate aside without forgetting it: going back to divisor 1 below
  // sends 921600 again, not 115200.
  client.Configure(12, 0x03);
  EXPECT_EQ(Baud(9600), Take(client));
  client.Configure(1, 0x03);
  EXPECT_EQ(Baud(921600), Take(client));
  // Divisor 1 is in force here, so the new rate goes out without another Configure.
  client.SetExactRate(230400);
  EXPECT_EQ(Baud(230400), Take(client));
}

TEST(Rfc2217Client, SendsOnlyWhatChanged) {
  Rfc2217Client client;
  Agree(client);
  client.Configure(12, 0x03);
  Take(client);
  client.Configure(12, 0x03);
  EXPECT_EQ("", Take(client));
  client.Configure(6, 0x03);
  EXPECT_EQ(Baud(19200), Take(client));
  // 1Bh differs from 03h in bits 3 and 4 alone, so only the parity goes out, now even.
  client.Configure(6, 0x1B);
  EXPECT_EQ(Cmd(3, {3}), Take(client));
  // DTR comes first, then RTS: 8 and 9 switch DTR on and off, 11 and 12 RTS. The first call sends
  // both, later ones just the output that differs.
  client.SetModemOutputs(true, true);
  EXPECT_EQ(Cmd(5, {8}) + Cmd(5, {11}), Take(client));
  client.SetModemOutputs(true, true);
  EXPECT_EQ("", Take(client));
  client.SetModemOutputs(true, false);
  EXPECT_EQ(Cmd(5, {12}), Take(client));
  client.SetModemOutputs(false, false);
  EXPECT_EQ(Cmd(5, {9}), Take(client));
  // Flow control and break share command 5 with DTR and RTS but are tracked apart, so changing one
  // repeats none of the others.
  client.SetHardwareFlow(true);
  EXPECT_EQ(Cmd(5, {3}), Take(client));
  client.SetHardwareFlow(true);
  EXPECT_EQ("", Take(client));
  client.SetHardwareFlow(false);
  EXPECT_EQ(Cmd(5, {1}), Take(client));
  client.SetBreak(true);
  EXPECT_EQ(Cmd(5, {5}), Take(client));
  client.SetBreak(false);
  EXPECT_EQ(Cmd(5, {6}), Take(client));
}

TEST(Rfc2217Client, SettingsWaitForTheServersAgreement) {
  Rfc2217Client client;
  client.Start();
  // Drops the opening negotiation, so the empty output expected below speaks for the settings
  // alone.
  Take(client);
  client.Configure(12, 0x03);
  client.SetModemOutputs(true, true);
  EXPECT_EQ("", Take(client));
  std::string agree = "\xff\xfd\x2c"s;
  client.Codec().Decode(reinterpret_cast<uint8_t*>(agree.data()), agree.size());
  client.Sync();
  // Settings made before the agreement are held, not lost: they follow the line-state mask, line
  // settings first, then DTR and RTS.
  EXPECT_EQ(kLineStateMask + Baud(9600) + Cmd(2, {8}) + Cmd(3, {1}) + Cmd(4, {1}) + Cmd(5, {8}) + Cmd(5, {11}),
            Take(client));
  client.Sync();
  EXPECT_EQ("", Take(client));
}

TEST(Rfc2217Client, RefusedServerIsSentNoSettings) {
  Rfc2217Client client;
  client.Start();
  std::string refuse = "\xff\xfe\x2c"s;
  client.Codec().Decode(reinterpret_cast<uint8_t*>(refuse.data()), refuse.size());
  // Drops the opening and anything the refusal (DONT, FFh FEh 2Ch) brought out; what counts is
  // that later settings add nothing.
  Take(client);
  client.Configure(12, 0x03);
  client.SetModemOutputs(true, true);
  EXPECT_EQ("", Take(client));
}

}  // namespace
