/*
 * Checks how the eight serial IRQs are tied to ports: from IRQ number to index, from index to
 * interrupt vector and owner, and on to the mask and end-of-interrupt writes. The code under test
 * keeps its state in the global tables IrqOwners and SavedVectors, so the fixture resets them with
 * the fake hardware before each test. Tests then call the routing functions directly and compare
 * the tables, the fake vectors and the recorded port traffic.
 */
#include "serial/irq_routing.h"

#include <gtest/gtest.h>

#include "tests/serial/serial_test_support.h"

namespace {

class IrqRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
};

// Index, the IRQ it stands for and its interrupt vector.
struct IrqRow {
  uint8_t index;
  uint8_t irq;
  uint8_t vector;
};
// The vector follows from the IRQ: the master's lines start at 08h and the slave's at 70h, so IRQ
// 4 gives 0Ch and IRQ 10 gives 70h + 2 = 72h.
constexpr IrqRow kIrqs[] = {
    {0, 3, 0x0B},  {1, 4, 0x0C},  {2, 5, 0x0D},  {3, 7, 0x0F},
    {4, 10, 0x72}, {5, 11, 0x73}, {6, 12, 0x74}, {7, 15, 0x77},
};

TEST_F(IrqRoutingTest, IrqNumbersMapToIndexesAndEverythingElseToIrq3) {
  for (const IrqRow& row : kIrqs) EXPECT_EQ(IrqIndexOf(row.irq), row.index) << int(row.irq);
  for (uint8_t irq : {0, 1, 2, 6, 8, 9, 13, 14, 16, 255}) EXPECT_EQ(IrqIndexOf(irq), 0) << int(irq);
}

TEST_F(IrqRoutingTest, HookInstallsTheStubAndUnhookPutsTheOldVectorBack) {
  for (const IrqRow& row : kIrqs) {
    TestPort port;
    ASSERT_TRUE(HookIrq(row.index, &port)) << int(row.index);
    EXPECT_EQ(IrqOwners[row.index], &port);
    EXPECT_EQ(SavedVectors[row.index], fake_hw::OriginalVector(row.vector));
    EXPECT_EQ(fake_hw::Vector(row.vector), platform::IrqStubAddress(row.index)) << int(row.index);
    UnhookIrq(row.index);
    EXPECT_EQ(IrqOwners[row.index], nullptr);
    EXPECT_EQ(fake_hw::Vector(row.vector), fake_hw::OriginalVector(row.vector)) << int(row.index);
  }
  // Routing is by vector only: no controller register is touched.
  EXPECT_TRUE(fake_hw::Log().empty());
}

// A refused hook must not save the vector again: it would read the stub's own address, and the
// later unhook would put the stub back instead of the original.
TEST_F(IrqRoutingTest, SecondHookIsRefusedAndChangesNothing) {
  TestPort first, second;
  ASSERT_TRUE(HookIrq(2, &first));
  EXPECT_FALSE(HookIrq(2, &second));
  EXPECT_EQ(IrqOwners[2], &first);
  EXPECT_EQ(SavedVectors[2], fake_hw::OriginalVector(0x0D));
  EXPECT_EQ(fake_hw::Vector(0x0D), platform::IrqStubAddress(2));
  // The first owner still gets back the vector from before its hook.
  UnhookIrq(2);
  EXPECT_EQ(fake_hw::Vector(0x0D), fake_hw::OriginalVector(0x0D));
}

TEST_F(IrqRoutingTest, UnhookOfAFreeIndexChangesNothing) {
  // After the reset SavedVectors[0] is 0, so an unhook that wrote it back without an owner would
  // replace this marker with 0.
  platform::SetInterruptVector(0x0B, 0x12345678);
  UnhookIrq(0);
  EXPECT_EQ(fake_hw::Vector(0x0B), 0x12345678u);
  EXPECT_EQ(IrqOwners[0], nullptr);
}

TEST_F(IrqRoutingTest, IndexOutsideTheTableIsRefused) {
  TestPort port;
  EXPECT_FALSE(HookIrq(8, &port));
  UnhookIrq(8);
  MaskIrq(8);
  SendEoiFor(8);
  EXPECT_TRUE(fake_hw::Log().empty());
}

TEST_F(IrqRoutingTest, InterruptThroughTheVectorReachesOnlyTheOwner) {
  TestPort port;
  HookIrq(6, &port);
  EXPECT_TRUE(fake_hw::Deliver(0x74));
  EXPECT_EQ(port.interrupts, 1);
  // A stub without owner (between the two steps of UnhookIrq) does nothing.
  IrqOwners[6] = nullptr;
  RunIrqStub(6);
  EXPECT_EQ(port.interrupts, 1);
  // Neither run leaves a port access behind, so the routing sends no EOI of its own; that is up to
  // the port's handler.
  EXPECT_TRUE(fake_hw::Log().empty());
}

TEST_F(IrqRoutingTest, MaskAndUnmaskChangeOnlyTheirOwnBitUnderCli) {
  // Mask with every bit clear, unmask with every bit set: the write shows
  // exactly which bit moved.
  struct Row {
    uint8_t index;
    uint16_t port, other;
    const char* read;
    const char* masked;
    const char* unmasked;
  };
  // The bit is the IRQ's place on its own controller: IRQ 3 is bit 3 of 21h, so masking writes 08h
  // and unmasking F7h; IRQ 10 is bit 2 of A1h, giving 04h and FBh.
  const Row rows[] = {
      {0, 0x21, 0xA1, "in 21h", "out 21h,08h", "out 21h,F7h"},
      {1, 0x21, 0xA1, "in 21h", "out 21h,10h", "out 21h,EFh"},
      {2, 0x21, 0xA1, "in 21h", "out 21h,20h", "out 21h,DFh"},
      {3, 0x21, 0xA1, "in 21h", "out 21h,80h", "out 21h,7Fh"},
      {4, 0xA1, 0x21, "in A1h", "out A1h,04h", "out A1h,FBh"},
      {5, 0xA1, 0x21, "in A1h", "out A1h,08h", "out A1h,F7h"},
      {6, 0xA1, 0x21, "in A1h", "out A1h,10h", "out A1h,EFh"},
      {7, 0xA1, 0x21, "in A1h", "out A1h,80h", "out A1h,7Fh"},
  };
  for (const Row& row : rows) {
    fake_hw::SetRegister(row.other, 0x5A);
    fake_hw::SetRegister(row.port, 0x00);
    fake_hw::ClearLog();
    MaskIrq(row.index);
    fake_hw::SetRegister(row.port, 0xFF);
    UnmaskIrq(row.index);
    EXPECT_EQ(fake_hw::Trace(),
              (Lines{"cli", row.read, row.masked, "sti", "cli", row.read, row.unmasked, "sti"}))
        << int(row.index);
    EXPECT_EQ(fake_hw::Register(row.other), 0x5A) << int(row.index);
  }
}

// The closing sti is unconditional, so a caller that had interrupts off finds them on after either
// call and must not count on its own cli lasting.
TEST_F(IrqRoutingTest, MaskingLeavesInterruptsEnabledWhateverTheyWere) {
  platform::DisableInterrupts();
  UnmaskIrq(1);
  EXPECT_TRUE(fake_hw::InterruptsEnabled());
  platform::DisableInterrupts();
  MaskIrq(4);
  EXPECT_TRUE(fake_hw::InterruptsEnabled());
}

TEST_F(IrqRoutingTest, EoiGoesToTheSlaveThenTheMasterForSlaveIrqs) {
  for (const IrqRow& row : kIrqs) {
    fake_hw::ClearLog();
    SendEoiFor(row.index);
    // Indexes from 4 up stand for IRQ 10 and above, which reach the processor through the slave
    // and the master, so both need the EOI.
    const Lines expected = row.index >= 4 ? Lines{"out A0h,20h", "out 20h,20h"} : Lines{"out 20h,20h"};
    EXPECT_EQ(fake_hw::Trace(), expected) << int(row.index);
  }
}

}  // namespace
