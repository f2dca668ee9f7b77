/*
 * Tests the hardware-independent half of a serial port: hooking and release, timed reads, line
 * splitting, prompt detection and queued sending. Received bytes are put straight into RxBuffer,
 * and the port double either leaves sent bytes queued or drains them into a string. Time is the
 * fake tick counter, which tests set to a known value and can hook to make bytes arrive in the
 * middle of a wait. Results come back both as return values and as flags such as TimedOut,
 * LineContinues and PromptSeen, which describe the latest read.
 */
#include "serial/serial_port.h"
#include "tests/common/port_lines.h"

#include <gtest/gtest.h>

#include "tests/serial/serial_test_support.h"

namespace {

// A key word as the BIOS returns it: scan code 01h in the high byte, ASCII 1Bh in the low one.
constexpr uint16_t kEsc = 0x011B;

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    port.Init(1, 0x3F8, 1024, 512);
    fake_hw::ClearLog();
  }
  // Runs also after tests that have already called Done, so Done has to bear being repeated.
  void TearDown() override { port.Done(); }

  // Takes the place of the receive interrupt. The result of Put is ignored, so a test must not
  // queue more than the 1024 bytes the buffer holds.
  void Receive(const std::string& bytes) {
    for (char c : bytes) port.RxBuffer.Put(static_cast<uint8_t>(c));
  }
  std::string Line(const ShortString& s) { return std::string(s.Data(), s.Length()); }
  // Empties the buffer while reporting it, so the next case of a table starts with nothing left
  // over.
  std::string Pending() {
    std::string rest;
    while (port.RxBuffer.HasData()) rest += static_cast<char>(port.RxBuffer.Get());
    return rest;
  }

  TestPort port;
};

TEST_F(SerialPortTest, InitHooksAndStartsClosed) {
  EXPECT_TRUE(port.Hooked);
  EXPECT_FALSE(port.Enabled);
  EXPECT_FALSE(port.TxActive);
  EXPECT_FALSE(port.TimedOut);
  EXPECT_EQ(port.RxTimeoutTicks, 40);
  EXPECT_EQ(port.BaseAddress, 0x3F8);
  EXPECT_EQ(port.RxBuffer.Capacity(), 1024);
  EXPECT_EQ(port.TxBuffer.Capacity(), 512);
  EXPECT_EQ(fake_hw::Vector(0x0C), platform::IrqStubAddress(1));
  // The UART and the controllers are left alone until Open.
  EXPECT_TRUE(fake_hw::Log().empty());
}

// Index 1 already belongs to the fixture's port. Done still closes the second port once, but it
// must skip the unhooking, or the first port would lose its interrupt.
TEST_F(SerialPortTest, PortOnAnOwnedIrqIsNotHookedAndItsDoneLeavesTheOwner) {
  TestPort second;
  second.Init(1, 0x2F8, 16, 16);
  EXPECT_FALSE(second.Hooked);
  second.EnableIrq();
  EXPECT_FALSE(second.Enabled);
  second.Done();
  EXPECT_EQ(second.closes, 1);
  EXPECT_EQ(IrqOwners[1], &port);
  EXPECT_EQ(fake_hw::Vector(0x0C), platform::IrqStubAddress(1));
  EXPECT_TRUE(fake_hw::Log().empty());
}

TEST_F(SerialPortTest, DoneClosesUnhooksAndReleasesTheBuffers) {
  port.Done();
  EXPECT_EQ(port.closes, 1);
  EXPECT_EQ(IrqOwners[1], nullptr);
  EXPECT_EQ(fake_hw::Vector(0x0C), fake_hw::OriginalVector(0x0C));
  EXPECT_FALSE(port.RxBuffer.HasStorage());
  EXPECT_FALSE(port.TxBuffer.HasStorage());
  // A port hooked on the freed index afterwards is not unhooked by a
  // second Done of the first.
  TestPort next;
  next.Init(1, 0x3F8, 16, 16);
  port.Done();
  EXPECT_EQ(IrqOwners[1], &next);
  next.Done();
}

TEST_F(SerialPortTest, EnableAndDisableIrqActOnceEach) {
  // B8h has bit 4 set, so IRQ 4 is masked. Enabling clears that bit (A8h) and disabling sets it
  // again; the repeated calls add no write.
  fake_hw::SetRegister(0x21, 0xB8);
  port.EnableIrq();
  port.EnableIrq();
  EXPECT_TRUE(port.Enabled);
  EXPECT_EQ(fake_hw::Writes(), (Lines{"out 21h,A8h"}));
  port.DisableIrq();
  port.DisableIrq();
  EXPECT_FALSE(port.Enabled);
  EXPECT_EQ(fake_hw::Writes(), (Lines{"out 21h,A8h", "out 21h,B8h"}));
}

TEST_F(SerialPortTest, GetCharTakesAWaitingByteAtOnceUnderCli) {
  Receive("A");
  // Set beforehand to show that a successful read clears the flag left by an earlier time-out.
  port.TimedOut = true;
  EXPECT_EQ(port.GetChar(), 'A');
  EXPECT_FALSE(port.TimedOut);
  EXPECT_EQ(fake_hw::TickReads(), 0u);
  EXPECT_EQ(fake_hw::Idles(), 0u);
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "sti"}));
}

TEST_F(SerialPortTest, GetCharTimesOutAfterRxTimeoutTicks) {
  port.SetRxTimeout(25);
  fake_hw::SetTicks(1000);
  EXPECT_EQ(port.GetChar(), 0);
  EXPECT_TRUE(port.TimedOut);
  EXPECT_GE(fake_hw::Ticks(), 1025u);
  EXPECT_LE(fake_hw::Ticks(), 1027u);
  // Each poll that found nothing gave the processor back until the deadline.
  EXPECT_GE(fake_hw::Idles(), 20u);
  // The idle call is given the deadline, 1000 + 25, as the tick to wake at.
  EXPECT_EQ(fake_hw::LastWakeTick(), 1025u);
}

TEST_F(SerialPortTest, GetCharTakesAByteThatCameAsTheTimeRanOut) {
  // The tick read that finds the deadline past also lets the held-up
  // interrupt in: the byte was there in time.
  port.SetRxTimeout(5);
  fake_hw::SetTicks(1000);
  int reads = 0;
  fake_hw::SetTickReadHook([&] {
    // The deadline is 1005. The third read jumps to 2000 and delivers the byte together, so
    // GetChar has to look into the buffer once more before it reports a time-out.
    if (++reads == 3) {
      fake_hw::SetTicks(2000);
      Receive("K");
    }
  });
  EXPECT_EQ(port.GetChar(), 'K');
  EXPECT_FALSE(port.TimedOut);
  EXPECT_EQ(reads, 3);
}

TEST_F(SerialPortTest, GetCharOnAHungUpLineEndsAtOnceAsATimeOut) {
  fake_hw::SetHungUpLine(0x3F8);
  // A limit of 0 would wait without end and 200 until tick 1200; the hang-up must cut both short
  // within 3 ticks.
  for (const uint16_t ticks : {0, 200}) {
    port.SetRxTimeout(ticks);
    fake_hw::SetTicks(1000);
    EXPECT_EQ(port.GetChar(), 0) << ticks;
    EXPECT_TRUE(port.TimedOut) << ticks;
    EXPECT_LE(fake_hw::Ticks(), 1003u) << ticks;
  }
  // What came before the hang-up is still read.
  Receive("Z");
  EXPECT_EQ(port.GetChar(), 'Z');
  EXPECT_FALSE(port.TimedOut);
  // Another port's line is not this one.
  fake_hw::SetHungUpLine(0x2F8);
  port.SetRxTimeout(5);
  fake_hw::SetTicks(1000);
  port.GetChar();
  EXPECT_GE(fake_hw::Ticks(), 1005u);
}

TEST_F(SerialPortTest, GetCharWithoutLimitEndsOnlyOnEscDroppingOtherKeys) {
  port.SetRxTimeout(0);
  fake_hw::PushKey(0x1E61);  // 'a'
  fake_hw::PushKey(0x1C0D);  // Enter
  fake_hw::PushKey(kEsc);
  fake_hw::PushKey(0x1F73);  // 's', typed after Esc
  EXPECT_EQ(port.GetChar(), 0);
  EXPECT_TRUE(port.TimedOut);
  // The wait stops at Esc, so the key typed after it stays queued. The two keys before it were
  // dropped, with one idle call for each.
  EXPECT_EQ(fake_hw::KeysQueued(), 1u);
  EXPECT_EQ(fake_hw::Idles(), 2u);
  EXPECT_EQ(fake_hw::LastWakeTick(), platform::kNoWakeTick);
}

struct LineCase {
  const char* name;
  std::string received;
  std::string line;
  bool timed_out;
  // What ReadLine must leave in the receive buffer for the next call.
  std::string left;
};

TEST_F(SerialPortTest, ReadLineCases) {
  // The case with byte 0 gives its lengths explicitly, because a string built from a plain literal
  // would end at that byte. In the last case the LF still falls within the first 255 bytes, so the
  // line comes whole.
  const LineCase cases[] = {
      {"plain", "OK\r\n", "OK", false, ""},
      {"empty line", "\r\n", "", false, ""},
      {"inner CR kept", "A\rB\n", "A\rB", false, ""},
      {"all trailing CRs go", "OK\r\r\n", "OK", false, ""},
      {"bare LF", "OK\n", "OK", false, ""},
      {"ends at the first LF", "OK\r\nNEXT\r\n", "OK", false, "NEXT\r\n"},
      {"byte 0 is a character", std::string("A\0B\r\n", 5), std::string("A\0B", 3), false, ""},
      {"partial line", "AB", "AB", true, ""},
      {"nothing", "", "", true, ""},
      {"LF as the 255th byte", std::string(254, 'y') + "\nZ", std::string(254, 'y'), false, "Z"},
  };
  port.SetRxTimeout(3);
  for (const LineCase& c : cases) {
    Receive(c.received);
    EXPECT_EQ(Line(NextLine(port)), c.line) << c.name;
    EXPECT_EQ(port.TimedOut, c.timed_out) << c.name;
    EXPECT_EQ(Pending(), c.left) << c.name;
  }
}

// A line past 255 bytes comes in pieces that join to the line; the line
// after it is a line of its own.
TEST_F(SerialPortTest, LongLinesComeInPiecesThatJoinToTheLine) {
  // With 254 characters the CR is the 255th byte. It is held back, as it may belong to the line
  // end: the first piece is the 254 characters, and the second is empty if LF follows or starts
  // with the CR if text does.
  const std::string x254(254, 'x');
  const struct {
    const char* name;
    std::string received;
    std::string line;
  } cases[] = {
      {"254 and CR LF", x254 + "\r\n", x254},
      {"255", std::string(255, 'x') + "\r\n", std::string(255, 'x')},
      {"256", std::string(256, 'x') + "\r\n", std::string(256, 'x')},
      {"300", std::string(300, 'x') + "\r\n", std::string(300, 'x')},
      {"600, bare LF", std::string(600, 'x') + "\n", std::string(600, 'x')},
      {"CRs of the line end across the cut", x254 + "\r\r\r\n", x254},
      {"inner CR across the cut", x254 + "\ry\r\n", x254 + "\ry"},
  };
  port.SetRxTimeout(3);
  for (const auto& c : cases) {
    // The short line behind each long one shows that the last piece stops at its own LF.
    Receive(c.received + "OK\r\n");
    std::string joined;
    int pieces = 0;
    do {
      const ShortString piece = NextLine(port);
      EXPECT_LE(piece.Length(), 255) << c.name;
      joined += Line(piece);
      // 600 characters make three pieces, 255 + 255 + 90; the bound keeps a LineContinues that
      // never clears from looping forever.
      ASSERT_LT(++pieces, 5) << c.name;
    } while (port.LineContinues);
    EXPECT_EQ(joined, c.line) << c.name;
    EXPECT_GE(pieces, 2) << c.name;
    EXPECT_FALSE(port.TimedOut) << c.name;
    EXPECT_EQ(Line(NextLine(port)), "OK") << c.name;
    EXPECT_FALSE(port.LineContinues) << c.name;
    EXPECT_EQ(Pending(), "") << c.name;
  }
  // A long line that ends by a time-out: its held CR goes with the end.
  Receive(x254 + "\r");
  EXPECT_EQ(Line(NextLine(port)), x254);
  EXPECT_TRUE(port.LineContinues);
  EXPECT_EQ(Line(NextLine(port)), "");
  EXPECT_TRUE(port.TimedOut);
  EXPECT_FALSE(port.LineContinues);
}

// The prompt has no line end, so silence has to end it. It counts as a complete line, with
// TimedOut false, while a lone ">" waits out the full 40 ticks and is reported as timed out.
TEST_F(SerialPortTest, TheSmsPromptIsALineOfItsOwnAfterTwoTicksOfSilence) {
  const struct {
    const char* name;
    std::string received;
    std::string line;
    bool prompt;
    bool timed_out;
  } cases[] = {
      {"the prompt", "> ", "> ", true, false},
      {"a quoted line", "> +CMGL: 1\r\n", "> +CMGL: 1", false, false},
      {"the prompt as a whole line", "> \r\n", "> ", false, false},
      {"no blank", ">", ">", false, true},
      {"not at the line's start", " > ", " > ", false, true},
  };
  port.SetRxTimeout(40);
  for (const auto& c : cases) {
    // Every case starts at the same tick, which the bound of 1004 below relies on.
    fake_hw::SetTicks(1000);
    Receive(c.received);
    EXPECT_EQ(Line(NextLine(port)), c.line) << c.name;
    EXPECT_EQ(port.PromptSeen, c.prompt) << c.name;
    EXPECT_EQ(port.TimedOut, c.timed_out) << c.name;
    EXPECT_FALSE(port.LineContinues) << c.name;
    // The prompt ends after its 2 ticks, long before the receive time-out.
    if (c.prompt) {
      EXPECT_LE(fake_hw::Ticks(), 1004u) << c.name;
    }
  }
  // Text that follows within the 2 ticks makes an ordinary line.
  Receive("> ");
  fake_hw::SetTickReadHook([&] { Receive("Hi\r\n"); });
  EXPECT_EQ(Line(NextLine(port)), "> Hi");
  EXPECT_FALSE(port.PromptSeen);
  // Removed before the next line is queued, or further tick reads would mix more text into it.
  fake_hw::SetTickReadHook(nullptr);
  // "> " after the cut of a long line is within that line.
  Receive(std::string(255, 'x') + "> ");
  // The first 255 bytes fill one piece, so the blank-ended ">" opens the second piece but not a
  // line, and it ends by the ordinary time-out.
  NextLine(port);
  EXPECT_TRUE(port.LineContinues);
  EXPECT_EQ(Line(NextLine(port)), "> ");
  EXPECT_FALSE(port.PromptSeen);
  EXPECT_TRUE(port.TimedOut);
}

TEST_F(SerialPortTest, ReadLineWaitsForTheRestOfALine) {
  Receive("AB");
  int reads = 0;
  fake_hw::SetTickReadHook([&] {
    // The rest arrives only at the fifth tick read, so ReadLine must keep waiting after "AB" and
    // not hand back a partial line.
    if (++reads == 5) Receive("C\r\n");
  });
  EXPECT_EQ(Line(NextLine(port)), "ABC");
  EXPECT_FALSE(port.TimedOut);
}

TEST_F(SerialPortTest, SendLineAddsCrLfEvenToAFullLengthCommand) {
  port.drains = true;
  // A ShortString holds 255 characters: 253 + 2 still fits, while 254 + 2 = 256 does not.
  const std::string text254(254, 'a'), text255(255, 'b');
  const struct {
    std::string text, sent;
  } cases[] = {
      {"ATZ", "ATZ\r\n"},
      {std::string(253, 'c'), std::string(253, 'c') + "\r\n"},
      // No room left in one string: the line end follows on its own.
      {text254, text254 + "\r\n"},
      {text255, text255 + "\r\n"},
  };
  for (const auto& c : cases) {
    port.sent.clear();
    EXPECT_TRUE(port.SendLine(ShortString(c.text.data(), c.text.size()), 10));
    EXPECT_EQ(port.sent, c.sent) << c.text.size();
  }
}

// The limit grows with the text: 3 characters times 10 ticks from tick 500 gives 530. Transmission
// is started once for each character, though nothing drains here.
TEST_F(SerialPortTest, SendThatCannotDrainFailsAfterLengthTimesFactorTicks) {
  fake_hw::SetTicks(500);
  EXPECT_FALSE(port.SendString("+++", 10));
  EXPECT_EQ(port.start_transmits, 3);
  EXPECT_GE(fake_hw::Ticks(), 530u);
  EXPECT_LE(fake_hw::Ticks(), 532u);
  EXPECT_EQ(fake_hw::LastWakeTick(), 530u);
}

TEST_F(SerialPortTest, SendThatDrainsSucceedsWithoutWaiting) {
  port.drains = true;
  EXPECT_TRUE(port.SendString("AT", 10));
  EXPECT_EQ(port.sent, "AT");
  EXPECT_LE(fake_hw::TickReads(), 2u);
  EXPECT_EQ(fake_hw::Idles(), 0u);
}

TEST_F(SerialPortTest, PutCharOnAFullBufferRefusesTheByteButStillStartsTransmit) {
  TestPort small;
  // A transmit buffer of 2 bytes is full after two calls. Starting the transmitter even on a
  // refusal matters because sending is what makes room again.
  small.Init(2, 0x3E8, 16, 2);
  EXPECT_TRUE(small.PutChar('1'));
  EXPECT_TRUE(small.PutChar('2'));
  fake_hw::ClearLog();
  EXPECT_FALSE(small.PutChar('3'));
  EXPECT_EQ(small.start_transmits, 3);
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "sti"}));
  small.drains = true;
  small.StartTransmit();
  // The refused '3' neither entered the queue nor replaced a waiting byte.
  EXPECT_EQ(small.sent, "12");
  // TearDown ends the fixture's port alone, so this one must release index 2 itself before it goes
  // out of scope.
  small.Done();
}

// Each internal call of a virtual operation must reach a descendant's
// version: ReadLine the played GetChar, SendLine a PutChar and a TxEmpty of
// this descendant's own (slots the port double leaves to the port).
class DescendantPort : public TestPort {
 public:
  std::string put;
  bool PutChar(uint8_t byte) override {
    put += static_cast<char>(byte);
    return true;
  }
  // Reports an empty transmitter at once, so SendLine has nothing to wait for.
  bool TxEmpty() override { return true; }
};

TEST_F(SerialPortTest, InternalCallsGoThroughTheTable) {
  DescendantPort descendant;
  descendant.Play("HI\r\nREST");
  EXPECT_EQ(Line(NextLine(descendant)), "HI");
  EXPECT_EQ(descendant.Unplayed(), "REST");
  EXPECT_TRUE(descendant.SendLine("AT", 10));
  // Had SendLine called the base version of PutChar directly, this string would have stayed empty.
  EXPECT_EQ(descendant.put, "AT\r\n");
}

}  // namespace
