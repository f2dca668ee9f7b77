// The BIOS keyboard's terminal mode across job control, on a pty.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "support/platform/host/vpc/bios_keyboard.h"

namespace {

class KeyboardMode : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    keyboard_.Attach(slave_);
  }
  void TearDown() override {
    keyboard_.Attach(-1);
    close(slave_);
    close(master_);
  }
  bool Raw() {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return (t.c_lflag & (ICANON | ECHO)) == 0;
  }

  int master_ = -1, slave_ = -1;
  vpc::BiosKeyboard keyboard_;
};

TEST_F(KeyboardMode, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  keyboard_.Enter();
  ASSERT_TRUE(Raw());
  keyboard_.Suspend();
  EXPECT_FALSE(Raw());
  EXPECT_FALSE(keyboard_.Active());
  keyboard_.Resume();
  EXPECT_TRUE(Raw());
  EXPECT_TRUE(keyboard_.Active());
  keyboard_.Restore();
  EXPECT_FALSE(Raw());
}

TEST_F(KeyboardMode, ContinueWithoutAStopKeepsTheModeToRestore) {
  keyboard_.Enter();
  // A SIGCONT while running, or after SIGSTOP with the mode left as it was.
  keyboard_.Resume();
  EXPECT_TRUE(Raw());
  keyboard_.Restore();
  EXPECT_FALSE(Raw());
}

TEST_F(KeyboardMode, KeyboardNeverReadStaysUntouched) {
  keyboard_.Suspend();
  keyboard_.Resume();
  EXPECT_FALSE(Raw());
  EXPECT_FALSE(keyboard_.Active());
}

}  // namespace
