// The BIOS keyboard's terminal mode across job control, on a pty.
#include <gtest/gtest.h>
#include <termios.h>

#include "support/platform/host/vpc/bios_keyboard.h"
#include "tests/common/pty_pair.h"

namespace {

class KeyboardMode : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open());
    keyboard_.Attach(pty_.slave);
  }
  void TearDown() override { keyboard_.Attach(-1); }
  bool Raw() {
    termios t{};
    EXPECT_EQ(tcgetattr(pty_.slave, &t), 0);
    return (t.c_lflag & (ICANON | ECHO)) == 0;
  }

  PtyPair pty_;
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
