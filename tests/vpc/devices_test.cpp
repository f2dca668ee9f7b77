// The virtual 16550A and 8259A as software sees them: only port reads and
// writes (and the waiting point that moves line data), values as the data
// sheets give them.
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/platform/host/vpc/bios_clock.h"
#include "support/platform/host/vpc/pic8259.h"
#include "tests/vpc/vpc_test_support.h"

namespace {

using platform::PortIn;
using platform::PortOut;
using vpctest::InterruptCall;
using vpctest::NoteInterrupts;
using vpctest::ScriptedLine;

constexpr uint8_t kIrq4Index = 1;  // COM1 and COM3
constexpr uint8_t kIrq3Index = 0;  // COM2 and COM4

class VirtualDevices : public ::testing::Test {
 protected:
  void SetUp() override { vpctest::FreshMachine(); }
  void TearDown() override {
    UnhookIrq(kIrq3Index);
    UnhookIrq(kIrq4Index);
    host::ResetVirtualPc();
  }
  // A port owning IRQ 4 for the UART at 3F8h, IRQ unmasked.
  void HookCom1(TestPort& port) {
    port.BaseAddress = 0x3F8;
    port.IrqIndex = kIrq4Index;
    ASSERT_TRUE(HookIrq(kIrq4Index, &port));
    UnmaskIrq(kIrq4Index);
  }
};

TEST_F(VirtualDevices, AddressWithoutUartReadsFFNeverInterruptsAndIsReportedOnce) {
  std::vector<InterruptCall> calls;
  TestPort port;
  NoteInterrupts(port, calls);
  port.BaseAddress = 0x2F8;
  port.IrqIndex = kIrq3Index;
  ASSERT_TRUE(HookIrq(kIrq3Index, &port));
  UnmaskIrq(kIrq3Index);
  ::testing::internal::CaptureStderr();
  for (uint16_t offset = 0; offset < 8; ++offset) EXPECT_EQ(0xFF, PortIn(0x2F8 + offset)) << offset;
  PortOut(0x2FC, 0x0B);
  PortOut(0x2F9, 0x03);
  PortOut(0x2F8, 'A');
  platform::BiosTickCount();
  EXPECT_EQ(0xFF, PortIn(0x2FD));
  // Nothing at all there: beside the 8259As and COM1, and above the ten
  // address bits the PC decodes (no alias of COM1 opens its line).
  for (uint16_t address : {0x22, 0xA2, 0x300, 0x3F0, 0x7F8, 0xFFF8}) EXPECT_EQ(0xFF, PortIn(address)) << address;
  EXPECT_EQ("telprobe: COM2: /nonexistent/vpc-test-com2: No such file or directory\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(calls.empty());
}

TEST_F(VirtualDevices, DivisorLatchIsABankBehindRbrAndIer) {
  ScriptedLine line(1);
  PortOut(0x3FB, 0x83);
  platform::PortOutWord(0x3F8, 0xC200);
  EXPECT_EQ(0x00, PortIn(0x3F8));
  EXPECT_EQ(0xC2, PortIn(0x3F9));
  PortOut(0x3FB, 0x03);
  PortOut(0x3F9, 0x05);
  EXPECT_EQ(0x05, PortIn(0x3F9));
  PortOut(0x3FB, 0x83);
  EXPECT_EQ(0xC2, PortIn(0x3F9)) << "IER write reached the latch";
  PortOut(0x3FB, 0x03);
  PortOut(0x3FF, 0x5A);
  EXPECT_EQ(0x5A, PortIn(0x3FF));
  EXPECT_EQ(0x03, PortIn(0x3FB));
  EXPECT_EQ("", line.Received(50)) << "divisor bytes went out as data";
}

TEST_F(VirtualDevices, InterruptIdentificationFollowsThePriorities) {
  // Loopback without FIFOs: every source can be made to order.
  ScriptedLine line(1);
  PortOut(0x3FA, 0x00);
  PortOut(0x3FC, 0x10);
  EXPECT_EQ(0x01, PortIn(0x3FA));
  PortOut(0x3F9, 0x0F);
  EXPECT_EQ(0x02, PortIn(0x3FA)) << "THR empty";
  EXPECT_EQ(0x01, PortIn(0x3FA)) << "reading IIR clears the THRE interrupt";
  PortOut(0x3FC, 0x11);  // DTR loops back to DSR
  EXPECT_EQ(0x00, PortIn(0x3FA)) << "modem status";
  EXPECT_EQ(0x22, PortIn(0x3FE));  // DSR with its delta; reading clears the delta
  EXPECT_EQ(0x01, PortIn(0x3FA));
  PortOut(0x3F8, 'A');
  EXPECT_EQ(0x04, PortIn(0x3FA)) << "received data outranks THRE";
  PortOut(0x3F8, 'B');  // the receiver is full: overrun
  EXPECT_EQ(0x06, PortIn(0x3FA)) << "line status first";
  EXPECT_EQ(0x63, PortIn(0x3FD));  // THRE TEMT OE DR
  EXPECT_EQ(0x04, PortIn(0x3FA));
  EXPECT_EQ('A', PortIn(0x3F8));
  EXPECT_EQ(0x02, PortIn(0x3FA)) << "THRE from the last write";
  EXPECT_EQ(0x01, PortIn(0x3FA));
  EXPECT_EQ("", line.Received(50)) << "loopback leaks onto the line";
}

TEST_F(VirtualDevices, LoopbackTurnsModemControlIntoModemStatus) {
  ScriptedLine line(1);
  PortOut(0x3FC, 0x1F);
  EXPECT_EQ(0xF0, PortIn(0x3FE) & 0xF0);
  PortOut(0x3FC, 0x10);
  EXPECT_EQ(0x0F, PortIn(0x3FE)) << "all four deltas, RI by its trailing edge";
  EXPECT_EQ(0x00, PortIn(0x3FE));
}

TEST_F(VirtualDevices, TransmitterInterruptIsRaisedByIerAndClearedByReadingIir) {
  ScriptedLine line(1);
  std::vector<InterruptCall> calls;
  TestPort port;
  NoteInterrupts(port, calls);
  HookCom1(port);
  PortOut(0x3FC, 0x0B);
  PortOut(0x3F9, 0x02);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x02, calls[0].iir);
  EXPECT_FALSE(calls[0].interrupt_flag) << "the handler runs with interrupts disabled";
  EXPECT_TRUE(host::InterruptFlag());
  platform::BiosTickCount();
  EXPECT_EQ(1u, calls.size()) << "cleared by the IIR read";
  PortOut(0x3F9, 0x02);
  EXPECT_EQ(2u, calls.size()) << "writing IER raises it again";
}

TEST_F(VirtualDevices, InterruptsWaitWhileTheFlagIsClear) {
  ScriptedLine line(1);
  std::vector<InterruptCall> calls;
  TestPort port;
  NoteInterrupts(port, calls);
  HookCom1(port);
  platform::DisableInterrupts();
  PortOut(0x3FC, 0x0B);
  PortOut(0x3F9, 0x02);
  platform::BiosTickCount();
  EXPECT_TRUE(calls.empty());
  platform::EnableInterrupts();
  EXPECT_EQ(1u, calls.size());
}

TEST_F(VirtualDevices, WritingThrClearsThreUntilTheLineTakesTheByte) {
  ScriptedLine line(1);
  // Fill the machine's socket so the next byte cannot leave.
  int full = dup(line.MachineEnd());
  int small = 4096;
  setsockopt(full, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(full, F_SETFL, O_NONBLOCK);
  char junk[1024] = {};
  size_t stuffed = 0;
  for (ssize_t n; (n = write(full, junk, sizeof junk)) > 0;) stuffed += static_cast<size_t>(n);
  close(full);
  PortOut(0x3F9, 0x02);
  PortOut(0x3F8, 'Z');
  EXPECT_EQ(0x01, PortIn(0x3FA)) << "THR write clears the THRE interrupt";
  EXPECT_EQ(0x00, PortIn(0x3FD) & 0x60) << "THR still full";
  platform::BiosTickCount();
  EXPECT_EQ(0x00, PortIn(0x3FD) & 0x60) << "a stalled line keeps it";
  std::string drained;
  while (drained.size() < stuffed + 1) {
    std::string got = line.Received();
    if (got.empty()) break;
    drained += got;
    platform::BiosTickCount();
  }
  ASSERT_EQ(stuffed + 1, drained.size());
  EXPECT_EQ('Z', drained.back());
  EXPECT_EQ(0x60, PortIn(0x3FD) & 0x60);
  EXPECT_EQ(0x02, PortIn(0x3FA));
}

TEST_F(VirtualDevices, Out2GatesTheInterruptLine) {
  ScriptedLine line(1);
  std::vector<InterruptCall> calls;
  TestPort port;
  NoteInterrupts(port, calls);
  HookCom1(port);
  PortOut(0x3FC, 0x03);
  PortOut(0x3F9, 0x02);
  platform::BiosTickCount();
  EXPECT_TRUE(calls.empty()) << "without OUT2";
  PortOut(0x3FC, 0x0B);
  EXPECT_EQ(1u, calls.size()) << "OUT2 lets the pending interrupt through";
  PortOut(0x3FC, 0x1B);
  PortOut(0x3F9, 0x02);
  EXPECT_EQ(1u, calls.size()) << "loopback holds OUT2 inactive";
}

struct TriggerCase {
  uint8_t fcr;
  size_t bytes;
  uint8_t iir;  // after one waiting point
};

void PrintTo(const TriggerCase& c, std::ostream* os) {
  char text[48];
  snprintf(text, sizeof text, "FCR %02Xh, %zu bytes, IIR %02Xh", c.fcr, c.bytes, c.iir);
  *os << text;
}

// "FcrC1_13Bytes": the FIFO control byte and the bytes received.
std::string TriggerCaseName(const ::testing::TestParamInfo<TriggerCase>& info) {
  char name[32];
  snprintf(name, sizeof name, "Fcr%02X_%zuBytes", info.param.fcr, info.param.bytes);
  return name;
}

class FifoTrigger : public VirtualDevices, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(FifoTrigger, ReceivedDataInterruptAtTheLevelElseTimeOut) {
  const TriggerCase c = GetParam();
  ScriptedLine line(1);
  PortOut(0x3FA, c.fcr);
  PortOut(0x3F9, 0x01);
  std::string sent;
  for (size_t i = 0; i < c.bytes; ++i) sent += static_cast<char>('a' + i);
  line.Send(sent);
  platform::BiosTickCount();
  EXPECT_EQ(c.iir, PortIn(0x3FA));
  std::string got;
  // Bounded: data that never ends is a fault to show, not to wait out.
  for (int n = 0; n < 1000 && (PortIn(0x3FD) & 0x01); ++n) got += static_cast<char>(PortIn(0x3F8));
  EXPECT_EQ(sent.substr(0, c.fcr & 0x01 ? 16 : 1), got);
}

INSTANTIATE_TEST_SUITE_P(Levels, FifoTrigger,
                         ::testing::Values(TriggerCase{0xC1, 13, 0xCC}, TriggerCase{0xC1, 14, 0xC4},
                                           TriggerCase{0x81, 7, 0xCC}, TriggerCase{0x81, 8, 0xC4},
                                           TriggerCase{0x41, 3, 0xCC}, TriggerCase{0x41, 4, 0xC4},
                                           TriggerCase{0x01, 1, 0xC4}, TriggerCase{0xC7, 20, 0xC4},
                                           TriggerCase{0x00, 3, 0x04}),
                         TriggerCaseName);

TEST_F(VirtualDevices, ReceivedDataInterruptFollowsEveryReadOfTheFifo) {
  ScriptedLine line(1);
  PortOut(0x3FA, 0x41);  // trigger level 4
  PortOut(0x3F9, 0x01);
  line.Send("abcdef");
  platform::BiosTickCount();
  EXPECT_EQ(0xC4, PortIn(0x3FA));
  // Bytes left after each read: 5 and 4 keep the interrupt, 3 and below
  // drop it (a time-out waits for the next waiting point on a silent line).
  const uint8_t iir_after[] = {0xC4, 0xC4, 0xC1, 0xC1, 0xC1, 0xC1};
  for (size_t i = 0; i < sizeof iir_after; ++i) {
    EXPECT_EQ('a' + i, PortIn(0x3F8)) << "read " << i + 1;
    EXPECT_EQ(iir_after[i], PortIn(0x3FA)) << "after read " << i + 1;
  }
  EXPECT_EQ(0x60, PortIn(0x3FD) & 0x61);
}

TEST_F(VirtualDevices, ReadingBelowTheLevelClearsTheTimeOutUntilTheNextWait) {
  ScriptedLine line(1);
  PortOut(0x3FA, 0xC1);
  PortOut(0x3F9, 0x01);
  line.Send("abc");
  platform::BiosTickCount();
  EXPECT_EQ(0xCC, PortIn(0x3FA));
  EXPECT_EQ('a', PortIn(0x3F8));
  EXPECT_EQ(0xC1, PortIn(0x3FA));
  platform::BiosTickCount();
  EXPECT_EQ(0xCC, PortIn(0x3FA));
}

// A handler as a driver writes it: reads RBR while LSR shows data, up to
// limit bytes, optionally reading the tick count (a waiting point) after
// every 20; notes what it took and IIR after it.
struct Drain {
  size_t limit = 100000;
  bool waits = false;
  std::vector<std::string> taken;
  std::vector<uint8_t> iir_after;

  void Attach(TestPort& port) {
    port.on_interrupt = [this](TestPort& p) {
      std::string took;
      while (took.size() < limit && (platform::PortIn(0x3FD) & 0x01)) {
        took += static_cast<char>(platform::PortIn(0x3F8));
        if (waits && took.size() % 20 == 0) platform::BiosTickCount();
      }
      taken.push_back(took);
      iir_after.push_back(platform::PortIn(0x3FA));
      SendEoiFor(p.IrqIndex);
    };
  }
};

std::string Pattern(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26 + (i / 26 % 2) * 32);
  return text;
}

// The receive backlog: bytes already queued behind the FIFO come in while
// a waiting point's handler reads, below the trigger level, so one
// interrupt takes up to 256 of them; without FIFOs or at trigger level 1
// each byte beyond the fill would be a new interrupt, so only the fill
// comes. Nothing is lost or reordered, also when the handler stops early.
TEST_F(VirtualDevices, QueuedBytesFollowTheHandlersReadsWithinOneWaitingPoint) {
  struct Case {
    uint8_t fcr;
    size_t limit;             // bytes the handler reads per interrupt
    size_t first;             // what the first interrupt takes
    uint8_t iir_after_first;  // IIR after it
    bool waits = false;
  } const cases[] = {
      {0xC7, 100000, 256, 0xC1},  // 16 + 240: the rest waits for the next wait
      {0x87, 100000, 256, 0xC1},
      {0x47, 100000, 256, 0xC1},
      {0x07, 100000, 16, 0xC1},   // trigger level 1
      {0x00, 100000, 1, 0x01},    // no FIFOs
      {0xC7, 20, 20, 0xC1},       // stops with 9 below the level: they stay
      {0xC7, 100000, 0, 0, true},  // a handler that waits: still each byte once
  };
  const std::string sent = Pattern(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "FCR " << std::hex << int{c.fcr} << std::dec << ", limit " << c.limit
                                    << (c.waits ? ", waiting" : ""));
    vpctest::FreshMachine();
    ScriptedLine line(1);
    Drain drain;
    drain.limit = c.limit;
    drain.waits = c.waits;
    TestPort port;
    drain.Attach(port);
    port.BaseAddress = 0x3F8;
    port.IrqIndex = kIrq4Index;
    ASSERT_TRUE(HookIrq(kIrq4Index, &port));
    UnmaskIrq(kIrq4Index);
    PortOut(0x3FA, c.fcr);
    PortOut(0x3FC, 0x0B);
    PortOut(0x3F9, 0x01);
    line.Send(sent);
    platform::BiosTickCount();
    if (!c.waits) {
      // A handler's own waits move bytes in too, and may raise interrupts.
      ASSERT_EQ(1u, drain.taken.size());
      EXPECT_EQ(sent.substr(0, c.first), drain.taken[0]);
      EXPECT_EQ(c.iir_after_first, drain.iir_after[0]);
    }
    std::string got;
    for (const std::string& t : drain.taken) got += t;
    // Until all came, or waits bring nothing more (bytes lost): a fault
    // fails here rather than running into the test's time limit.
    for (int idle = 0; idle < 20 && got.size() < sent.size();) {
      const size_t seen = drain.taken.size();
      platform::BiosTickCount();
      for (size_t i = seen; i < drain.taken.size(); ++i) {
        if (!c.waits) {
          EXPECT_LE(drain.taken[i].size(), 256u);
        }
        got += drain.taken[i];
      }
      idle = drain.taken.size() == seen ? idle + 1 : 0;
    }
    EXPECT_EQ(sent, got) << "after " << drain.taken.size() << " interrupts";
    EXPECT_EQ(0x00, PortIn(0x3FD) & 0x02) << "no overrun";
    UnhookIrq(kIrq4Index);
  }
}

TEST_F(VirtualDevices, MasksAtStartLeaveEverySerialIrqMasked) {
  const uint8_t master = PortIn(0x21), slave = PortIn(0xA1);
  EXPECT_EQ(0xB8, master & 0xBC) << "IRQ 3 4 5 7 masked, cascade open";
  EXPECT_EQ(0x9C, slave & 0x9C) << "IRQ 10 11 12 15 masked";
  PortOut(0x21, 0x5A);
  EXPECT_EQ(0x5A, PortIn(0x21));
}

TEST_F(VirtualDevices, InServiceIrqBlocksItselfUntilTheEoi) {
  ScriptedLine line(1);
  std::vector<InterruptCall> calls;
  TestPort port;
  NoteInterrupts(port, calls, false);
  HookCom1(port);
  PortOut(0x3FC, 0x0B);
  PortOut(0x3F9, 0x02);
  ASSERT_EQ(1u, calls.size());
  PortOut(0x20, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(0x10, PortIn(0x20));
  PortOut(0x3F9, 0x02);
  platform::BiosTickCount();
  EXPECT_EQ(1u, calls.size());
  PortOut(0x20, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(0x10, PortIn(0x20) & 0x10);
  PortOut(0x20, 0x20);
  EXPECT_EQ(2u, calls.size()) << "delivered as the EOI leaves the flag set";
}

TEST_F(VirtualDevices, Irq3IsServedBeforeIrq4) {
  ScriptedLine com1(1), com2(2);
  std::vector<uint8_t> order;
  std::vector<InterruptCall> calls;
  TestPort on4, on3;
  NoteInterrupts(on4, calls, true, &order);
  NoteInterrupts(on3, calls, true, &order);
  HookCom1(on4);
  on3.BaseAddress = 0x2F8;
  on3.IrqIndex = kIrq3Index;
  ASSERT_TRUE(HookIrq(kIrq3Index, &on3));
  UnmaskIrq(kIrq3Index);
  platform::DisableInterrupts();
  for (uint16_t base : {0x3F8, 0x2F8}) {
    PortOut(base + 4, 0x0B);
    PortOut(base + 1, 0x02);
  }
  platform::EnableInterrupts();
  EXPECT_EQ((std::vector<uint8_t>{kIrq3Index, kIrq4Index}), order);
}

TEST_F(VirtualDevices, UnclaimedIrqIsMaskedAndEndedByTheBios) {
  ScriptedLine line(1);
  PortOut(0x21, PortIn(0x21) & ~0x10);
  PortOut(0x3FC, 0x0B);
  PortOut(0x3F9, 0x02);
  EXPECT_EQ(0x10, PortIn(0x21) & 0x10);
  PortOut(0x20, 0x0B);
  EXPECT_EQ(0x00, PortIn(0x20));
}

TEST(CascadedPics, SlaveRequestGoesThroughIrq2AndBlocksLowerMasterLines) {
  vpc::CascadedPics pics;
  pics.Reset(0x00, 0x00);
  pics.SetIrq(11, true);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(0x73, pics.Acknowledge());
  pics.SetIrq(3, true);
  EXPECT_FALSE(pics.Pending()) << "IRQ 3 ranks below the cascade in service";
  pics.SetIrq(1, true);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(0x09, pics.Acknowledge());
  pics.Write(0x20, 0x20);  // ends IRQ 1
  EXPECT_FALSE(pics.Pending());
  pics.Write(0xA0, 0x20);
  pics.Write(0x20, 0x20);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(0x0B, pics.Acknowledge());
}

TEST(CascadedPics, EdgeTriggeredInputsNeedANewRise) {
  vpc::CascadedPics pics;
  pics.Reset(0x00, 0xFF);
  pics.SetIrq(4, true);
  EXPECT_EQ(0x0C, pics.Acknowledge());
  pics.Write(0x20, 0x20);
  pics.SetIrq(4, true);
  EXPECT_FALSE(pics.Pending()) << "a line held high is one request";
  pics.SetIrq(4, false);
  pics.SetIrq(4, true);
  EXPECT_TRUE(pics.Pending());
  pics.Write(0x21, 0x10);
  EXPECT_FALSE(pics.Pending()) << "masked";
}

TEST(CascadedPics, PendingFollowsMasksEoisAndInitialisation) {
  vpc::CascadedPics pics;
  pics.Reset(0xFF, 0xFF);
  pics.SetIrq(4, true);
  pics.SetIrq(10, true);
  EXPECT_FALSE(pics.Pending());
  pics.Write(0x21, 0xFB);  // only the cascade unmasked
  EXPECT_FALSE(pics.Pending()) << "IRQ 10 still masked on the slave";
  pics.Write(0xA1, 0xFB);
  ASSERT_TRUE(pics.Pending()) << "a request latched while masked shows once unmasked";
  EXPECT_EQ(0x72, pics.Acknowledge());
  pics.Write(0xA0, 0x20);
  pics.Write(0x20, 0x20);
  EXPECT_FALSE(pics.Pending()) << "IRQ 4 masked";
  pics.Write(0x21, 0xEB);
  EXPECT_TRUE(pics.Pending());
  pics.Write(0x20, 0x11);  // ICW1: the master starts over
  EXPECT_FALSE(pics.Pending());
}

// The initialisation sequences a BIOS writes: ICW2 gives the vector base
// (its low three bits are the line's), ICW3 comes only when cascaded, ICW4
// may choose automatic EOI; OCW3 chooses what the command address reads.
TEST(CascadedPics, InitialisationSetsVectorsCascadeAndEoiMode) {
  vpc::CascadedPics pics;
  pics.Reset(0xFF, 0xFF);
  for (uint8_t icw : {0x11, 0x57, 0x04, 0x01}) pics.Write(icw == 0x11 ? 0x20 : 0x21, icw);
  pics.Write(0x21, 0xFD);  // OCW1: IRQ 1 alone
  pics.SetIrq(1, true);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(0x51, pics.Acknowledge());
  pics.Write(0x20, 0x0A);
  EXPECT_EQ(0x00, pics.Read(0x20)) << "the request is taken";
  pics.Write(0x20, 0x0B);
  EXPECT_EQ(0x02, pics.Read(0x20)) << "in service until its EOI";
  pics.Write(0x20, 0x61);  // specific EOI, level 1
  EXPECT_EQ(0x00, pics.Read(0x20));

  // Single, automatic EOI: no ICW3, so the fourth byte is OCW1.
  for (uint8_t icw : {0x13, 0x68, 0x03}) pics.Write(icw == 0x13 ? 0x20 : 0x21, icw);
  pics.Write(0x21, 0xFE);
  pics.SetIrq(3, false);
  pics.SetIrq(3, true);
  EXPECT_FALSE(pics.Pending()) << "IRQ 3 masked by OCW1";
  pics.SetIrq(0, true);
  ASSERT_TRUE(pics.Pending());
  EXPECT_EQ(0x68, pics.Acknowledge());
  EXPECT_EQ(0x08, pics.Read(0x20)) << "ICW1 sets reads to IRR: IRQ 3 latched while masked";
  pics.Write(0x20, 0x0B);
  EXPECT_EQ(0x00, pics.Read(0x20)) << "automatic EOI leaves nothing in service";
}

// How long an idle wait sleeps, by the tick count it waits for: up to the
// tick's start, across midnight only once the count has restarted.
TEST(IdleSleep, UntilTheWakeTickOrTheMidnightRestart) {
  constexpr uint32_t kDay = 0x1800B0;
  constexpr int64_t kNext = 1000, kMidnight = 7000000000LL;
  constexpr int64_t kTickNs = 54925494;  // 65536 / 1193180 s, rounded up
  struct Case {
    uint32_t now, wake;
    int64_t ns;
  } const cases[] = {
      {100, 100, 0},
      {100, 50, 0},
      {100, 101, kNext + 1},
      {100, 102, kNext + kTickNs + 1},
      {0x1800A0, 0x1800A0 + 40, kMidnight},              // past the restart: until it
      {0x1800B0, 0x1800B0 + 5, kMidnight},               // the day's last moment
      {5, kDay + 10, kNext + 219701973 + 1},             // restarted: 4 ticks after the next
      {100, platform::kNoWakeTick, kMidnight},           // no limit
  };
  for (const Case& c : cases) {
    const vpc::TickReading now{c.now, kNext, kMidnight};
    EXPECT_EQ(c.ns, vpc::IdleSleepNs(now, c.wake)) << std::hex << c.now << " -> " << c.wake;
  }
}

}  // namespace
