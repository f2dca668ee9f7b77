#include "serial/uart_port.h"
#include "tests/common/port_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/serial/serial_test_support.h"

namespace {

class UartPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    // As the BIOS leaves them: timer, keyboard and cascade open, the rest
    // masked.
    fake_hw::SetRegister(0x21, 0xB8);
    fake_hw::SetRegister(0xA1, 0xFF);
  }
  void TearDown() override {
    for (UartPort* p : made) p->Done();
  }
  UartPort& Make(uint8_t index, uint16_t base, int32_t baud, uint8_t lcr = 0x03) {
    UartPort& p = ports[made.size()];
    p.Init(index, base, baud, lcr, 1024, 128);
    made.push_back(&p);
    return p;
  }
  // Open, then the transmitter-empty interrupt that Open's IER write
  // raises on a UART at the port's address and IRQ.
  static void OpenAndInterrupt(UartPort& p, uint8_t vector) {
    p.Open();
    fake_hw::ScriptReads(static_cast<uint16_t>(p.BaseAddress + 5), {0x60, 0x60});
    fake_hw::Deliver(vector);
  }
  // COM1 on IRQ 4, opened and its first interrupt served, with an empty log.
  UartPort& OpenCom1() {
    UartPort& p = Make(1, 0x3F8, 9600);
    OpenAndInterrupt(p, 0x0C);
    fake_hw::ClearLog();
    return p;
  }

  UartPort ports[4];
  std::vector<UartPort*> made;
};

TEST_F(UartPortTest, DivisorIs115200DivBaudAndOnlyItsLow16BitsReachTheLatch) {
  const struct {
    int32_t baud;
    int32_t divisor;
    const char* latch;
  } cases[] = {
      {9600, 12, "outw 3F8h,000Ch"},    {19200, 6, "outw 3F8h,0006h"},
      {115200, 1, "outw 3F8h,0001h"},   {300, 384, "outw 3F8h,0180h"},
      {7, 16457, "outw 3F8h,4049h"},    {2, 57600, "outw 3F8h,E100h"},
  };
  for (const auto& c : cases) {
    ResetMachine();
    UartPort port;
    EXPECT_TRUE(port.Init(1, 0x3F8, c.baud, 0x03, 16, 16));
    EXPECT_EQ(port.Divisor, c.divisor) << c.baud;
    port.Open();
    const Lines writes = fake_hw::Writes();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), c.latch), 1) << c.baud;
    port.Done();
  }
}

TEST_F(UartPortTest, ARateTheLatchCannotSayIsTheLinesOwnOrKeepsThePortClosed) {
  const struct {
    int32_t baud;
    bool line_takes;
    int32_t divisor;
  } cases[] = {
      // Above 115200 the latch holds 1 and the line is asked for the rate
      // before the UART is touched.
      {115201, true, 1}, {230400, true, 1}, {4000000, true, 1},
      // A line that refuses, and rates no line runs at: nothing is
      // programmed, and the first send fails at once.
      {230400, false, 1}, {1, false, 0}, {-300, false, 0},
  };
  for (const auto& c : cases) {
    ResetMachine();
    fake_hw::SetLineRateAnswer(c.line_takes);
    UartPort port;
    EXPECT_TRUE(port.Init(1, 0x3F8, c.baud, 0x03, 16, 16));
    EXPECT_EQ(port.Divisor, c.divisor) << c.baud;
    port.Open();
    EXPECT_EQ(fake_hw::LineRates(), Lines{"3F8h " + std::to_string(c.baud) + " after 0"}) << c.baud;
    const Lines writes = fake_hw::Writes();
    if (c.line_takes) {
      EXPECT_EQ(std::count(writes.begin(), writes.end(), "outw 3F8h,0001h"), 1) << c.baud;
    } else {
      EXPECT_TRUE(writes.empty()) << c.baud;
      EXPECT_FALSE(port.RateAccepted);
      EXPECT_FALSE(port.SendLine("ATZ", 10));
    }
    port.Done();
  }
  // Within the latch's reach the line is never asked.
  ResetMachine();
  UartPort port;
  port.Init(1, 0x3F8, 115200, 0x03, 16, 16);
  port.Open();
  EXPECT_TRUE(fake_hw::LineRates().empty());
  port.Done();
}

// The IRQ is unmasked by clearing its bit, B8h to A8h for IRQ 4. Bit 7 of line control (03h to
// 83h, 1Ah to 9Ah) then turns base and base+1 into the divisor latch. A handler running at that
// moment would reach the latch instead of the data and interrupt enable registers, hence the cli
// before and the sti after.
TEST_F(UartPortTest, OpenProgramsTheUartInOrderWithInterruptsOffAroundTheLatch) {
  const struct {
    uint8_t index;
    uint16_t base;
    int32_t baud;
    uint8_t lcr;
    Lines trace;
  } cases[] = {
      {1, 0x3F8, 9600, 0x03,
       {"cli", "in 21h", "out 21h,A8h", "sti",                              //
        "cli", "out 3FBh,03h", "out 3FCh,0Bh", "in 3F8h", "out 3F9h,03h",              //
        "in 3FBh", "out 3FBh,83h", "outw 3F8h,000Ch", "in 3FBh", "out 3FBh,03h",  //
        "sti", "out 3FAh,C7h"}},
      {0, 0x2F8, 2400, 0x1A,
       {"cli", "in 21h", "out 21h,A0h", "sti",  // IRQ 4 of the first case stays open                              //
        "cli", "out 2FBh,1Ah", "out 2FCh,0Bh", "in 2F8h", "out 2F9h,03h",              //
        "in 2FBh", "out 2FBh,9Ah", "outw 2F8h,0030h", "in 2FBh", "out 2FBh,1Ah",  //
        "sti", "out 2FAh,C7h"}},
      {5, 0x3E8, 57600, 0x03,
       {"cli", "in A1h", "out A1h,F7h", "sti",                              //
        "cli", "out 3EBh,03h", "out 3ECh,0Bh", "in 3E8h", "out 3E9h,03h",              //
        "in 3EBh", "out 3EBh,83h", "outw 3E8h,0002h", "in 3EBh", "out 3EBh,03h",  //
        "sti", "out 3EAh,C7h"}},
  };
  // The ports stay open on one machine, so the master mask carries over: A8h after the first case,
  // A0h after the second. Index 5 clears bit 3 of the slave's mask, FFh to F7h.
  for (const auto& c : cases) {
    UartPort& port = Make(c.index, c.base, c.baud, c.lcr);
    fake_hw::ClearLog();
    port.Open();
    EXPECT_EQ(fake_hw::Trace(), c.trace) << c.base;
    EXPECT_TRUE(port.Enabled);
  }
  // The slave's IRQ leaves the master's cascade bit as it was.
  EXPECT_EQ(fake_hw::Register(0x21), 0xA0);
}

TEST_F(UartPortTest, SecondOpenWritesNothing) {
  UartPort& port = OpenCom1();
  port.Open();
  EXPECT_TRUE(fake_hw::Log().empty());
}

TEST_F(UartPortTest, CloseTurnsFifosAndInterruptsOffAndMasksTheIrq) {
  UartPort& port = OpenCom1();
  port.Close();
  // Interrupts are switched off twice but on once, by the sti that ends the mask change; the check
  // below confirms that they are on again.
  EXPECT_EQ(fake_hw::Trace(), (Lines{"out 3FAh,00h", "cli", "out 3F9h,00h",  //
                                     "cli", "in 21h", "out 21h,B8h", "sti"}));
  EXPECT_FALSE(port.Enabled);
  EXPECT_TRUE(fake_hw::InterruptsEnabled());
  EXPECT_EQ(fake_hw::Register(0x3FC), 0x0B);
  fake_hw::ClearLog();
  port.Close();
  EXPECT_TRUE(fake_hw::Log().empty());
  // Reopening programs the UART again in full.
  port.Open();
  EXPECT_EQ(fake_hw::Writes(), (Lines{"out 21h,A8h", "out 3FBh,03h", "out 3FCh,0Bh", "out 3F9h,03h",
                                      "out 3FBh,83h", "outw 3F8h,000Ch", "out 3FBh,03h",
                                      "out 3FAh,C7h"}));
}

TEST_F(UartPortTest, DoneShutsTheUartAndPutsTheVectorBack) {
  UartPort& port = OpenCom1();
  port.Done();
  EXPECT_EQ(fake_hw::Writes(), (Lines{"out 3FAh,00h", "out 3F9h,00h", "out 21h,B8h"}));
  EXPECT_EQ(fake_hw::Vector(0x0C), fake_hw::OriginalVector(0x0C));
  EXPECT_EQ(IrqOwners[1], nullptr);
}

TEST_F(UartPortTest, PortThatIsNotHookedNeverTouchesTheUart) {
  OpenCom1();
  // Index 1 already belongs to the port from OpenCom1, so this one gets no vector although its
  // base address differs.
  UartPort& second = Make(1, 0x2F8, 9600);
  fake_hw::ClearLog();
  EXPECT_FALSE(second.Hooked);
  second.Open();
  second.Close();
  EXPECT_TRUE(fake_hw::Log().empty());
}

TEST_F(UartPortTest, BaudRateZeroIsRefusedAndTheFirstSendFails) {
  UartPort& port = Make(1, 0x3F8, 0);
  EXPECT_EQ(port.Divisor, 0);
  // A refused rate does not prevent the hooking, so such a port still needs Done to give its
  // vector back.
  EXPECT_FALSE(port.RateAccepted);
  EXPECT_TRUE(port.Hooked);
  port.Open();
  EXPECT_FALSE(port.Enabled);
  EXPECT_FALSE(port.SendLine("ATZ", 10));
  // Nothing but the flag changes of the queueing reached the machine.
  for (const std::string& line : fake_hw::Trace()) EXPECT_TRUE(line == "cli" || line == "sti") << line;
  UartPort fresh;
  EXPECT_FALSE(fresh.Init(2, 0x3E8, 0, 0x03, 16, 16));
  fresh.Done();
}

TEST_F(UartPortTest, InterruptDrainsTheReceiverWithRtsDroppedAndStoresFFAsHash) {
  UartPort& port = OpenCom1();
  // DR for three bytes, then only THRE; nothing queued to send.
  fake_hw::ScriptReads(0x3FD, {0x61, 0x61, 0x61, 0x60, 0x60});
  fake_hw::ScriptReads(0x3F8, {'O', 'K', 0xFF});
  port.TxActive = true;
  port.HandleInterrupt();
  // RTS is bit 1 of modem control: 0Bh becomes 09h during the drain and 0Bh again after it. With
  // THRE set and nothing queued, interrupt enable is written as 01h, which keeps just the receive
  // interrupt.
  EXPECT_EQ(fake_hw::Trace(),
            (Lines{"cli", "in 3FDh", "in 3FCh", "out 3FCh,09h",  //
                   "in 3F8h", "in 3FDh", "in 3F8h", "in 3FDh", "in 3F8h", "in 3FDh",  //
                   "in 3FCh", "out 3FCh,0Bh",  //
                   "in 3FDh", "out 3F9h,01h",  //
                   "in 3FAh", "out 20h,20h", "sti"}));
  EXPECT_FALSE(port.TxActive);
  EXPECT_EQ(port.GetChar(), 'O');
  EXPECT_EQ(port.GetChar(), 'K');
  EXPECT_EQ(port.GetChar(), 0x23);
  EXPECT_FALSE(port.CharReady());
}

TEST_F(UartPortTest, InterruptFeedsOneQueuedByteAndEndsWithEoiToSlaveThenMaster) {
  UartPort& port = Make(5, 0x2E8, 9600);
  OpenAndInterrupt(port, 0x73);
  port.TxBuffer.Put('A');
  port.TxBuffer.Put('T');
  fake_hw::ClearLog();
  fake_hw::ScriptReads(0x2ED, {0x60, 0x60});
  port.HandleInterrupt();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "in 2EDh", "in 2EDh", "out 2E8h,41h", "out 2E9h,03h",
                                     "in 2EAh", "out A0h,20h", "out 20h,20h", "sti"}));
  EXPECT_TRUE(port.TxActive);
  EXPECT_TRUE(port.TxBuffer.HasData());
}

TEST_F(UartPortTest, InterruptWithoutThreLeavesTheTransmitterAlone) {
  UartPort& port = OpenCom1();
  port.TxBuffer.Put('A');
  port.TxActive = true;
  fake_hw::ScriptReads(0x3FD, {0x00, 0x00});
  port.HandleInterrupt();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "in 3FDh", "in 3FDh", "in 3FAh", "out 20h,20h", "sti"}));
  EXPECT_TRUE(port.TxActive);
}

TEST_F(UartPortTest, InterruptServesAgainWhileIirReportsWorkLeft) {
  UartPort& port = OpenCom1();
  port.TxBuffer.Put('A');
  port.TxActive = true;
  // Pass 1: one byte arrives, THR still busy; IIR: more data came. Pass 2:
  // that byte and THRE; IIR: nothing pending (FIFOs on).
  fake_hw::ScriptReads(0x3FD, {0x01, 0x00, 0x00, 0x61, 0x60, 0x60});
  fake_hw::ScriptReads(0x3F8, {'O', 'K'});
  // Bit 0 of IIR is clear while an interrupt is pending: C4h asks for another pass, C1h ends the
  // loop. The controller is edge-triggered, so a UART line left high after the end-of-interrupt
  // would bring no further interrupt.
  fake_hw::ScriptReads(0x3FA, {0xC4, 0xC1});
  port.HandleInterrupt();
  EXPECT_EQ(fake_hw::Trace(),
            (Lines{"cli", "in 3FDh", "in 3FCh", "out 3FCh,09h", "in 3F8h", "in 3FDh", "in 3FCh", "out 3FCh,0Bh",
                   "in 3FDh", "in 3FAh",  //
                   "in 3FDh", "in 3FCh", "out 3FCh,09h", "in 3F8h", "in 3FDh", "in 3FCh", "out 3FCh,0Bh",
                   "in 3FDh", "out 3F8h,41h", "out 3F9h,03h", "in 3FAh",  //
                   "out 20h,20h", "sti"}));
  EXPECT_EQ(port.GetChar(), 'O');
  EXPECT_EQ(port.GetChar(), 'K');
}

TEST_F(UartPortTest, InterruptOnAnEmptyBusStopsAtOnce) {
  // FFh everywhere, as a removed card: the drain of old never ended here.
  UartPort& port = OpenCom1();
  fake_hw::ClearLog();
  // FFh has the data-ready bit set, so a drain that tested this bit alone would not end. The
  // handler skips straight to the end-of-interrupt.
  fake_hw::SetRegister(0x3FD, 0xFF);
  fake_hw::SetRegister(0x3FA, 0xFF);
  port.HandleInterrupt();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "in 3FDh", "out 20h,20h", "sti"}));
  // Gone in the middle of a drain: the byte read is kept, then nothing more.
  fake_hw::ClearLog();
  // After the one scripted value the register reads FFh again. That ends the drain but still
  // counts as THRE in the transmit step; the FFh from IIR has bit 0 set, so no second pass
  // follows.
  fake_hw::ScriptReads(0x3FD, {0x61});
  fake_hw::ScriptReads(0x3F8, {'A'});
  port.HandleInterrupt();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "in 3FDh", "in 3FCh", "out 3FCh,09h", "in 3F8h", "in 3FDh",
                                     "in 3FCh", "out 3FCh,0Bh", "in 3FDh", "out 3F9h,01h", "in 3FAh",
                                     "out 20h,20h", "sti"}));
  EXPECT_EQ(port.GetChar(), 'A');
}

TEST_F(UartPortTest, InterruptThatNeverClearsEndsAfter16PassesWithANewEdge) {
  UartPort& port = OpenCom1();
  port.TxActive = true;
  port.TxBuffer.Put('A');
  // A modem-status condition, which this driver never enables or clears.
  fake_hw::SetRegister(0x3FD, 0x00);
  // C0h has bit 0 clear, so every pass sees work left and the limit of 16 has to end the loop.
  // Writing interrupt enable as 00h and then 03h lets the UART's line drop and rise again for the
  // controller.
  fake_hw::SetRegister(0x3FA, 0xC0);
  port.HandleInterrupt();
  Lines expected{"cli"};
  for (int pass = 0; pass < 16; ++pass) expected.insert(expected.end(), {"in 3FDh", "in 3FDh", "in 3FAh"});
  expected.insert(expected.end(), {"out 3F9h,00h", "out 3F9h,03h", "out 20h,20h", "sti"});
  EXPECT_EQ(fake_hw::Trace(), expected);
}

// The writes of MCR in the log.
Lines McrWrites() {
  Lines mcr;
  for (const std::string& line : fake_hw::Writes()) {
    if (line.rfind("out 3FCh,", 0) == 0) mcr.push_back(line);
  }
  return mcr;
}

TEST_F(UartPortTest, RtsStaysLowFromThreeQuartersFullUntilGetCharTakesItBelowAQuarter) {
  UartPort& port = OpenCom1();  // 1024-byte receive buffer
  // Three interrupts of a 256-byte drain each: 768 bytes, not more than
  // three quarters, so RTS goes high after each drain as always.
  fake_hw::SetRegister(0x3FD, 0x61);
  fake_hw::SetRegister(0x3F8, 'x');
  fake_hw::SetRegister(0x3FA, 0xC1);
  for (int k = 0; k < 3; ++k) port.HandleInterrupt();
  EXPECT_EQ(port.RxBuffer.Count(), 768);
  EXPECT_EQ(McrWrites(), (Lines{"out 3FCh,09h", "out 3FCh,0Bh", "out 3FCh,09h", "out 3FCh,0Bh",
                                "out 3FCh,09h", "out 3FCh,0Bh"}));
  // One byte more: RTS stays low after the drain, and through the next.
  for (int k = 0; k < 2; ++k) {
    fake_hw::ClearLog();
    fake_hw::ScriptReads(0x3FD, {0x61, 0x60, 0x60});
    port.HandleInterrupt();
    EXPECT_EQ(McrWrites(), Lines{"out 3FCh,09h"}) << k;
    EXPECT_TRUE(port.RtsHeld);
  }
  // GetChar down to 256 bytes leaves it low; the one that leaves 255 raises it.
  fake_hw::ClearLog();
  while (port.RxBuffer.Count() > 256) port.GetChar();
  EXPECT_EQ(McrWrites(), Lines{});
  port.GetChar();
  EXPECT_EQ(McrWrites(), Lines{"out 3FCh,0Bh"});
  EXPECT_FALSE(port.RtsHeld);
  fake_hw::ClearLog();
  port.GetChar();
  // Back to the drain's own low and high.
  fake_hw::ScriptReads(0x3FD, {0x61, 0x60, 0x60});
  port.HandleInterrupt();
  EXPECT_EQ(McrWrites(), (Lines{"out 3FCh,09h", "out 3FCh,0Bh"}));
}

TEST_F(UartPortTest, FullBufferLeavesTheRestInTheUartWithItsInterruptOffUntilGetCharMakesRoom) {
  UartPort& port = OpenCom1();
  // A line that never pauses: four drains fill the buffer; the byte after
  // stays in the UART and the receive interrupt goes off.
  fake_hw::SetRegister(0x3FD, 0x61);
  fake_hw::SetRegister(0x3F8, 'x');
  fake_hw::SetRegister(0x3FA, 0xC1);
  for (int k = 0; k < 3; ++k) port.HandleInterrupt();
  fake_hw::ClearLog();
  port.HandleInterrupt();
  EXPECT_EQ(port.RxBuffer.Count(), 1024);
  const Lines trace = fake_hw::Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "in 3F8h"), 256);
  EXPECT_EQ(Lines(trace.end() - 6, trace.end()),
            (Lines{"out 3F9h,00h", "in 3FDh", "out 3F9h,00h", "in 3FAh", "out 20h,20h", "sti"}));
  EXPECT_TRUE(port.ReceiverHeld);
  // An interrupt meanwhile (the transmitter's) reads nothing from RBR.
  fake_hw::ClearLog();
  port.HandleInterrupt();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "in 3FDh", "in 3FCh", "out 3FCh,09h", "in 3FDh", "out 3F9h,00h",
                                     "in 3FAh", "out 20h,20h", "sti"}));
  // Below a quarter: RTS high and the receive interrupt back on, also when
  // the bytes are taken as lines (ReadLine must reach this port's GetChar).
  fake_hw::ClearLog();
  for (int k = 0; k < 3; ++k) NextLine(port);
  EXPECT_EQ(fake_hw::Writes(), Lines{});
  NextLine(port);
  EXPECT_LT(port.RxBuffer.Count(), 256);
  EXPECT_EQ(fake_hw::Writes(), (Lines{"out 3FCh,0Bh", "out 3F9h,01h"}));
  EXPECT_FALSE(port.ReceiverHeld);
}

TEST_F(UartPortTest, CloseRaisesAHeldRts) {
  UartPort& port = OpenCom1();
  fake_hw::SetRegister(0x3FD, 0x61);
  fake_hw::SetRegister(0x3F8, 'x');
  fake_hw::SetRegister(0x3FA, 0xC1);
  for (int k = 0; k < 4; ++k) port.HandleInterrupt();
  ASSERT_TRUE(port.RtsHeld);
  fake_hw::ClearLog();
  port.Close();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"out 3FAh,00h", "cli", "out 3F9h,00h", "in 3FCh", "out 3FCh,0Bh",  //
                                     "cli", "in 21h", "out 21h,B8h", "sti"}));
  EXPECT_FALSE(port.RtsHeld);
}

TEST_F(UartPortTest, StartTransmitHandsOverOneByteOnlyWhenIdleOpenAndThreSet) {
  UartPort& port = OpenCom1();
  // With a byte in flight, 'A' is queued under the first cli/sti pair, and StartTransmit leaves
  // under the second without reading line status.
  port.TxActive = true;
  EXPECT_TRUE(port.PutChar('A'));
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "sti", "cli", "sti"}));

  port.TxActive = false;
  fake_hw::ClearLog();
  fake_hw::ScriptReads(0x3FD, {0x00});
  port.StartTransmit();
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "in 3FDh", "sti"}));

  fake_hw::ClearLog();
  fake_hw::ScriptReads(0x3FD, {0x60});
  // Queues 'T' but sends 41h, the 'A' waiting since the first step: the oldest byte goes first.
  port.PutChar('T');
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "sti", "cli", "in 3FDh", "out 3F8h,41h", "out 3F9h,03h", "sti"}));
  EXPECT_TRUE(port.TxActive);
  EXPECT_TRUE(port.TxBuffer.HasData());  // 'T' waits for the next interrupt
}

TEST_F(UartPortTest, StartTransmitOnAClosedPortWritesNothing) {
  UartPort& port = Make(1, 0x3F8, 9600);
  fake_hw::ClearLog();
  port.PutChar('A');
  EXPECT_EQ(fake_hw::Trace(), (Lines{"cli", "sti", "cli", "sti"}));
}

TEST_F(UartPortTest, TransmitterInterruptsThroughTheVectorSendTheWholeLine) {
  UartPort& port = OpenCom1();
  fake_hw::SetRegister(0x3FD, 0x60);  // the transmitter keeps up
  // One transmitter-empty interrupt per tick while a byte is in flight.
  fake_hw::SetTickReadHook([&] {
    // SendLine reads the tick count while it waits, and such a read triggers the handler here.
    // StartTransmit sends 'A'; the handler then sends the rest, one byte per delivery.
    if (port.TxActive) fake_hw::Deliver(0x0C);
  });
  EXPECT_TRUE(port.SendLine("ATZ", 10));
  Lines thr;
  for (const std::string& line : fake_hw::Writes()) {
    if (line.rfind("out 3F8h,", 0) == 0) thr.push_back(line);
  }
  EXPECT_EQ(thr, (Lines{"out 3F8h,41h", "out 3F8h,54h", "out 3F8h,5Ah", "out 3F8h,0Dh", "out 3F8h,0Ah"}));
}

TEST_F(UartPortTest, FirstSendWaitsTwoTicksForOpensInterruptAndWithoutItSendsNothing) {
  const struct {
    const char* name;
    bool reaches_irq;    // the UART's interrupt reaches the port's vector
    uint8_t lsr;         // what LSR reads meanwhile
    bool sent;
  } cases[] = {
      {"right IRQ, the interrupt a tick late", true, 0x60, true},
      {"wrong IRQ", false, 0x60, false},
      {"no UART, another device's interrupt on the IRQ", true, 0xFF, false},
  };
  for (const auto& c : cases) {
    ResetMachine();
    fake_hw::SetRegister(0x21, 0xB8);
    UartPort port;
    port.Init(1, 0x3F8, 9600, 0x03, 1024, 128);
    port.Open();
    fake_hw::ClearLog();
    fake_hw::SetRegister(0x3FD, c.lsr);
    fake_hw::SetTicks(100);
    fake_hw::SetTickReadHook([&] {
      if (c.reaches_irq && (port.TxActive || fake_hw::Ticks() == 101)) fake_hw::Deliver(0x0C);
    });
    EXPECT_EQ(port.SendLine("ATZ", 10), c.sent) << c.name;
    fake_hw::SetTickReadHook(nullptr);
    Lines thr;
    for (const std::string& line : fake_hw::Writes()) {
      if (line.rfind("out 3F8h,", 0) == 0) thr.push_back(line);
    }
    if (c.sent) {
      EXPECT_EQ(thr, (Lines{"out 3F8h,41h", "out 3F8h,54h", "out 3F8h,5Ah", "out 3F8h,0Dh", "out 3F8h,0Ah"}));
    } else {
      EXPECT_EQ(thr, Lines{}) << c.name;
      EXPECT_FALSE(port.TxBuffer.HasData()) << c.name;
      // Given up two ticks after the send began.
      EXPECT_LE(fake_hw::Ticks(), 103u) << c.name;
    }
    port.Done();
  }
}

TEST_F(UartPortTest, FirstSendOnAWorkingPortWritesTheSequenceOfOld) {
  UartPort& port = OpenCom1();
  fake_hw::SetRegister(0x3FD, 0x60);
  fake_hw::SetTickReadHook([&] {
    if (port.TxActive) fake_hw::Deliver(0x0C);
  });
  EXPECT_TRUE(port.SendLine("AT", 10));
  EXPECT_EQ(fake_hw::Writes(), (Lines{"out 3F8h,41h", "out 3F9h,03h",                  //
                                      "out 3F8h,54h", "out 3F9h,03h", "out 20h,20h",  //
                                      "out 3F8h,0Dh", "out 3F9h,03h", "out 20h,20h",  //
                                      "out 3F8h,0Ah", "out 3F9h,03h", "out 20h,20h"}));
}

}  // namespace
