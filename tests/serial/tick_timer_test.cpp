// Waits in BIOS ticks: with a limit, without one (Esc), across midnight.
#include "serial/tick_timer.h"

#include <gtest/gtest.h>

#include "support/keyboard.h"
#include "tests/common/fake_hw.h"

namespace {

// The BIOS count restarts at 0 after this value, so a day has 1800B0h ticks.
constexpr uint32_t kLastTickOfDay = 0x1800AF;

class TickTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_hw::Reset();
    fake_hw::SetTickStep(0);  // the count moves only where a test sets it
    // These switches are globals that outlive a test, so they are set anew each time.
    KeepTypeAhead = true;
    SkipNextRead = false;
    HotKeysEnabled = false;
    IdleTasksEnabled = false;
  }
  // Polls once at each count in turn; the index of the first true result,
  // or -1.
  int FirstExpiry(TickTimer& timer, std::initializer_list<uint32_t> counts) {
    int index = 0;
    for (uint32_t count : counts) {
      fake_hw::SetTicks(count);
      // Polling stops at the first expiry; counts after it are not tried.
      if (timer.Expired()) return index;
      ++index;
    }
    return -1;
  }
};

TEST_F(TickTimerTest, ExpiresAtStartPlusTicksAndStaysExpired) {
  fake_hw::SetTicks(1000);
  TickTimer timer;
  timer.Start(72);
  EXPECT_EQ(FirstExpiry(timer, {1000, 1001, 1071, 1072}), 3);
  // Expiry is remembered, not worked out again: 1000 and 5 lie before the deadline of 1072 and
  // must still give true.
  for (uint32_t later : {1072u, 1000u, 5u, 2000u}) {
    fake_hw::SetTicks(later);
    EXPECT_TRUE(timer.Expired()) << later;
  }
}

TEST_F(TickTimerTest, OneTickEndsAtTheNextTick) {
  fake_hw::SetTicks(77);
  TickTimer timer;
  timer.Start(1);
  // The second poll at 77 shows that ticks are counted, not polls.
  EXPECT_EQ(FirstExpiry(timer, {77, 77, 78}), 2);
}

TEST_F(TickTimerTest, ExpiryIsFoundEvenWhenPolledLate) {
  fake_hw::SetTicks(10);
  TickTimer timer;
  timer.Start(50);
  EXPECT_EQ(FirstExpiry(timer, {30, 500}), 1);
}

TEST_F(TickTimerTest, AWaitAcrossMidnightEndsAfterItsTicks) {
  struct Case {
    const char* name;
    uint32_t start;
    int32_t ticks;
    std::initializer_list<uint32_t> counts;
    int expiry;
  };
  // Starting at 1800ADh, 10 ticks lead to 1800B7h, which is 7 after the restart. In the last row a
  // full day ends at count 100 and the wait at 110, so passing 100 once is not enough.
  const Case cases[] = {
      // 3 ticks before the restart, 7 after it.
      {"restart seen at 0", kLastTickOfDay - 2, 10, {kLastTickOfDay, 0, 6, 7}, 3},
      {"restart seen late", kLastTickOfDay - 2, 10, {kLastTickOfDay - 1, 5, 6, 7}, 3},
      {"expiry seen only after the restart", kLastTickOfDay - 2, 10, {kLastTickOfDay - 1, 40}, 1},
      {"start on the last tick", kLastTickOfDay, 1, {kLastTickOfDay, 0}, 1},
      {"wait longer than a day", 100, static_cast<int32_t>(kTicksPerDay) + 10,
       {kLastTickOfDay, 0, 99, 100, 109, 110}, 5},
  };
  for (const Case& c : cases) {
    fake_hw::SetTicks(c.start);
    TickTimer timer;
    timer.Start(c.ticks);
    EXPECT_EQ(FirstExpiry(timer, c.counts), c.expiry) << c.name;
  }
}

TEST_F(TickTimerTest, NoLimitIgnoresTimeWithoutKeystrokes) {
  TickTimer timer;
  timer.Start(0);
  // The count also falls back to 0 here, and even a restart must not end a wait without a limit.
  EXPECT_EQ(FirstExpiry(timer, {0, 100, kLastTickOfDay, 0, 0x7FFFFFFF}), -1);
}

TEST_F(TickTimerTest, NoLimitConsumesOtherKeysAndEndsOnEsc) {
  TickTimer timer;
  timer.Start(0);
  fake_hw::PushKey('a', 0x1E);
  EXPECT_FALSE(timer.Expired());
  EXPECT_EQ(fake_hw::KeysQueued(), 0u) << "the key is taken and dropped";
  fake_hw::PushKey(0x00, 0x3B);  // F1
  fake_hw::PushKey(0x1B, 0x01);
  // Each poll takes one key: this one drops F1, and the next finds Esc.
  EXPECT_FALSE(timer.Expired());
  EXPECT_TRUE(timer.Expired());
  EXPECT_EQ(fake_hw::KeysQueued(), 0u);
}

TEST_F(TickTimerTest, EscWithAModifierIsNotEsc) {
  // Alt+Esc arrives as character 0, scan code 01h.
  TickTimer timer;
  timer.Start(0);
  // The scan code is that of Esc, so the timer must judge by the character as well.
  fake_hw::PushKey(0x00, 0x01);
  EXPECT_FALSE(timer.Expired());
}

}  // namespace
