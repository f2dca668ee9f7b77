// The console's colours on a terminal: told of a change only, so a run
// that never changed them leaves the terminal's own untouched.
#include <poll.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/platform/host/vpc/console.h"
#include "tests/common/pty_pair.h"

namespace {

// Standard output on a pty for the test's time.
class ConsoleOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Open(true));
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_EQ(STDOUT_FILENO, dup2(pty_.slave, STDOUT_FILENO));
  }
  void TearDown() override {
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  // What reached the terminal so far.
  std::string Written() {
    std::string got;
    pollfd p{pty_.master, POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, 100) == 1 && (p.revents & POLLIN) != 0) {
      const ssize_t n = read(pty_.master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  PtyPair pty_;
  int saved_ = -1;
};

TEST_F(ConsoleOnTerminal, ColoursGoOutOnlyWhenTheyChange) {
  vpc::Console console;
  console.Reset();
  console.SetTextAttribute(0x07);
  EXPECT_EQ(Written(), "") << "the power-on colours again are no change";
  console.SetTextAttribute(0x4F);
  console.SetTextAttribute(0x4F);
  EXPECT_EQ(Written(), "\x1b[0;97;41m");
  console.SetTextAttribute(0x07);
  EXPECT_EQ(Written(), "\x1b[0m");
}

}  // namespace
