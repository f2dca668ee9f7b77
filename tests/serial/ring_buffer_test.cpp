/*
 * Checks the byte queue's order, its full and empty states, and its life from Init to Done. Tests
 * give the fixture's buffer the capacity they need, and TearDown releases it. Done must therefore
 * also accept a buffer that never had Init or was already released.
 */
#include "serial/ring_buffer.h"

#include <gtest/gtest.h>

namespace {

class RingBufferTest : public ::testing::Test {
 protected:
  void TearDown() override { buffer.Done(); }
  RingBuffer buffer;
};

TEST_F(RingBufferTest, HoldsExactlyItsCapacity) {
  buffer.Init(128);
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(buffer.Put(static_cast<uint8_t>(i))) << i;
  EXPECT_TRUE(buffer.Full());
  EXPECT_FALSE(buffer.Put(0xAA));
  EXPECT_EQ(buffer.Get(), 0);
  EXPECT_TRUE(buffer.Put(0xAA));
  // The refused byte never got in; the one stored after the Get comes last.
  for (int i = 1; i < 128; ++i) ASSERT_EQ(buffer.Get(), i);
  EXPECT_EQ(buffer.Get(), 0xAA);
  EXPECT_FALSE(buffer.HasData());
}

TEST_F(RingBufferTest, KeepsOrderAcrossTheWrap) {
  buffer.Init(5);
  for (uint8_t b : {1, 2, 3}) buffer.Put(b);
  for (int i = 0; i < 3; ++i) buffer.Get();
  for (uint8_t b : {10, 11, 12, 13, 14}) ASSERT_TRUE(buffer.Put(b));
  EXPECT_TRUE(buffer.Full());
  // Three puts and gets move both indexes to 3; five more puts fill slots 3, 4, 0, 1 and 2 and
  // return to 3. The indexes are equal when full and again when empty below, so comparing them
  // cannot tell the two states apart.
  EXPECT_EQ(buffer.Head(), 3);
  EXPECT_EQ(buffer.Tail(), 3);
  for (uint8_t b : {10, 11, 12, 13, 14}) EXPECT_EQ(buffer.Get(), b);
  EXPECT_EQ(buffer.Head(), 3);
  EXPECT_FALSE(buffer.HasData());
}

TEST_F(RingBufferTest, GetOnEmptyChangesNothing) {
  buffer.Init(4);
  buffer.Put(7);
  buffer.Put(8);
  buffer.Get();
  buffer.Get();
  // 0 is also a valid stored byte, so a caller needs HasData to know whether Get really took
  // something.
  EXPECT_EQ(buffer.Get(), 0);
  EXPECT_EQ(buffer.Head(), 2);
  EXPECT_EQ(buffer.Tail(), 2);
  EXPECT_FALSE(buffer.Full());
}

TEST_F(RingBufferTest, FullBufferEmptiedByGetsTakesMore) {
  buffer.Init(3);
  for (uint8_t b : {1, 2, 3}) buffer.Put(b);
  for (int i = 0; i < 3; ++i) buffer.Get();
  EXPECT_FALSE(buffer.HasData());
  // Both indexes are back where they stood when the buffer was full, yet it must accept a byte.
  EXPECT_TRUE(buffer.Put(9));
  EXPECT_EQ(buffer.Get(), 9);
}

TEST_F(RingBufferTest, ClearEmptiesAndKeepsStorage) {
  buffer.Init(2);
  buffer.Put(1);
  buffer.Put(2);
  buffer.Clear();
  EXPECT_FALSE(buffer.HasData());
  EXPECT_FALSE(buffer.Full());
  EXPECT_EQ(buffer.Head(), 0);
  EXPECT_EQ(buffer.Tail(), 0);
  ASSERT_TRUE(buffer.HasStorage());
  EXPECT_TRUE(buffer.Put(5));
  EXPECT_EQ(buffer.Get(), 5);
}

TEST_F(RingBufferTest, BelowTwoBytesThereIsNoStorageAndNothingIsStored) {
  for (uint16_t capacity : {0, 1}) {
    RingBuffer tiny;
    tiny.Init(capacity);
    EXPECT_FALSE(tiny.HasStorage()) << capacity;
    EXPECT_FALSE(tiny.Put(1)) << capacity;
    EXPECT_FALSE(tiny.HasData()) << capacity;
    EXPECT_EQ(tiny.Get(), 0) << capacity;
    tiny.Done();
  }
}

TEST_F(RingBufferTest, AfterDoneTheBufferNeverTouchesTheReleasedBlock) {
  buffer.Init(8);
  buffer.Put(1);
  buffer.Done();
  EXPECT_FALSE(buffer.HasStorage());
  EXPECT_FALSE(buffer.HasData());
  EXPECT_FALSE(buffer.Put(2));
  EXPECT_EQ(buffer.Get(), 0);
  buffer.Done();  // a second Done releases nothing twice
}

}  // namespace
