#include "serial/ring_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace {

// Random operations, each checked against a std::deque bounded to the same
// capacity: every result, and what the buffer shows after every step. Runs
// of Puts and of Gets long enough to fill and to empty it make the indexes
// wrap many times at every capacity; a rare Clear starts over.
TEST(RingBufferModel, BehavesAsABoundedQueueThroughRandomOperations) {
  std::mt19937 random(20270101);
  for (const uint16_t capacity : {2, 3, 5, 16, 128, 1024}) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    RingBuffer buffer;
    buffer.Init(capacity);
    ASSERT_TRUE(buffer.HasStorage());
    std::deque<uint8_t> model;
    int fills = 0, empties = 0;
    size_t puts_since_clear = 0, most_puts_between_clears = 0;
    int put_percent = 50, run_left = 0;
    const int steps = 40 * capacity + 2000;
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      if (run_left-- == 0) {
        // Filling, draining or mixed, for up to twice the capacity.
        put_percent = std::uniform_int_distribution<int>(0, 2)(random) * 45 + 5;
        run_left = std::uniform_int_distribution<int>(1, 2 * capacity + 1)(random);
      }
      const int roll = std::uniform_int_distribution<int>(0, 100 * 8 * capacity)(random);
      if (roll == 0) {
        buffer.Clear();
        model.clear();
        puts_since_clear = 0;
      } else if (roll % 100 < put_percent) {
        const uint8_t byte = static_cast<uint8_t>(random());
        const bool room = model.size() < capacity;
        ASSERT_EQ(room, buffer.Put(byte));
        if (room) {
          model.push_back(byte);
          most_puts_between_clears = std::max(most_puts_between_clears, ++puts_since_clear);
        }
      } else if (roll % 2 == 0 || model.empty()) {
        ASSERT_EQ(model.empty() ? 0 : model.front(), buffer.Get());
        if (!model.empty()) model.pop_front();
      } else {
        ASSERT_EQ(model.front(), buffer.GetUnchecked());
        model.pop_front();
      }
      ASSERT_EQ(!model.empty(), buffer.HasData());
      ASSERT_EQ(model.size() == capacity, buffer.Full());
      fills += buffer.Full();
      empties += model.empty();
    }
    // The run went where the faults are: full, empty, and round the end.
    EXPECT_GT(fills, 3);
    EXPECT_GT(empties, 3);
    EXPECT_GT(most_puts_between_clears, 2u * capacity);
    buffer.Done();
  }
}

TEST(RingBuffer, BelowTwoBytesThereIsNoStorageAndNothingIsStored) {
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

TEST(RingBuffer, AfterDoneTheBufferNeverTouchesTheReleasedBlock) {
  RingBuffer buffer;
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
