// The UART driver on the virtual PC against a real pty (and TCP) with the
// scripted modem at the far end: bytes both ways at the programmed speed,
// the device's own settings back after the port closes, input queued
// before the open dropped, a hang-up in the middle of a wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "support/platform/host/vpc/exact_speed.h"
#include "tests/common/port_lines.h"
#include "tests/common/temp_dir.h"
#include "tests/vpc/vpc_test_support.h"

namespace {

std::string Text(const ShortString& s) { return std::string(s.Data(), s.Length()); }

// The scripted modem as a child process; its first output line is the
// line's name (a pty path or a TCP port).
class Modem {
 public:
  explicit Modem(const std::string& script, bool tcp = false) {
    const std::string script_path = dir_.Write("script", script);
    const char* path = script_path.c_str();
    int out[2];
    EXPECT_EQ(0, pipe(out));
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      if (tcp) execl(SCRIPTED_MODEM, SCRIPTED_MODEM, "--tcp", "0", path, nullptr);
      else execl(SCRIPTED_MODEM, SCRIPTED_MODEM, path, nullptr);
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') name_ += c;
    close(out[0]);
  }
  ~Modem() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Name() const { return name_; }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
  TempDir dir_;  // holds the script
};

class UartOnPty : public ::testing::Test {
 protected:
  void SetUp() override { vpctest::FreshMachine(); }
  void TearDown() override { host::ResetVirtualPc(); }

  void OpenCom1(const std::string& device, int32_t baud) {
    setenv("TELPROBE_COM1", device.c_str(), 1);
    host::ResetVirtualPc();
    ASSERT_TRUE(port_.Init(IrqIndexOf(4), 0x3F8, baud, 3, 1024, 128));
    port_.SetRxTimeout(18);
    port_.Open();
  }

  UartPort port_;
};

TEST_F(UartOnPty, ARatePastTheLatchReachesTheDeviceExactly) {
  // A termios rate constant, and one only termios2 can say.
  for (const int32_t rate : {460800, 250000}) {
    Modem modem("expect AT\\r\\n\nsend OK\\r\\n\n");
    ASSERT_FALSE(modem.Name().empty());
    const int own = open(modem.Name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    const int32_t before = vpc::ExactSpeed(own);
    OpenCom1(modem.Name(), rate);
    EXPECT_TRUE(port_.SendLine("AT", 10)) << rate;
    EXPECT_EQ("OK", Text(NextLine(port_))) << rate;
    EXPECT_EQ(port_.Divisor, 1);
    EXPECT_EQ(vpc::ExactSpeed(own), rate);
    port_.Done();
    host::ResetVirtualPc();
    EXPECT_EQ(vpc::ExactSpeed(own), before) << rate;
    close(own);
    EXPECT_EQ(modem.Wait(), 0) << rate;
  }
}

TEST_F(UartOnPty, BytesBothWaysAtTheProgrammedSpeedThenTheDeviceSettingsReturn) {
  Modem modem("expect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\nexpect ATI\\r\\n\nsend \\xFF\\x00\\x7F\\r\\nOK\\r\\n\n");
  ASSERT_FALSE(modem.Name().empty());
  // Settings of the device's own, unlike anything the virtual PC sets.
  const int own = open(modem.Name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  termios before;
  ASSERT_EQ(0, tcgetattr(own, &before));
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB;
  cfsetispeed(&before, B1200);
  cfsetospeed(&before, B1200);
  ASSERT_EQ(0, tcsetattr(own, TCSANOW, &before));
  ASSERT_EQ(0, tcgetattr(own, &before));

  OpenCom1(modem.Name(), 19200);
  EXPECT_TRUE(port_.SendLine("ATZ", 10));
  EXPECT_EQ("ATZ", Text(NextLine(port_)));
  EXPECT_EQ("OK", Text(NextLine(port_)));
  termios open_settings;
  ASSERT_EQ(0, tcgetattr(own, &open_settings));
  EXPECT_EQ(B19200, cfgetospeed(&open_settings));
  EXPECT_EQ(CS8, open_settings.c_cflag & (CSIZE | PARENB | CSTOPB));
  EXPECT_EQ(0u, open_settings.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(0u, open_settings.c_oflag & OPOST);

  EXPECT_TRUE(port_.SendLine("ATI", 10));
  EXPECT_EQ(std::string("#\0\x7F", 3), Text(NextLine(port_)));
  EXPECT_EQ("OK", Text(NextLine(port_)));
  port_.Done();
  host::ResetVirtualPc();

  termios after;
  ASSERT_EQ(0, tcgetattr(own, &after));
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(B1200, cfgetospeed(&after));
  close(own);
  EXPECT_EQ(0, modem.Wait());
}

TEST_F(UartOnPty, HangUpDuringAWaitEndsItAsATimeOutAndIsReportedOnce) {
  // The pause lets "AT" arrive: a pty hang-up discards unread input.
  Modem modem("expect ATZ\\r\\n\nsend AT\ndelay 300\nhangup\n");
  OpenCom1(modem.Name(), 9600);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(port_.SendLine("ATZ", 10));
  EXPECT_EQ("AT", Text(NextLine(port_)));
  EXPECT_TRUE(port_.TimedOut);
  EXPECT_TRUE(platform::LineHungUp(0x3F8));
  // Without a time limit and without a keyboard, only the hang-up ends it.
  port_.SetRxTimeout(0);
  EXPECT_EQ("", Text(NextLine(port_)));
  EXPECT_TRUE(port_.TimedOut);
  EXPECT_TRUE(port_.SendLine("ATH", 10)) << "a silent line still takes bytes";
  EXPECT_EQ("", Text(NextLine(port_)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "telprobe: COM1: " + modem.Name() + ": line hung up\n");
  EXPECT_FALSE(platform::LineHungUp(0x2F8));
  port_.Done();
  EXPECT_EQ(0, modem.Wait());
}

TEST_F(UartOnPty, InputWaitingBeforeTheOpenIsDiscarded) {
  // A late answer to an earlier program, queued before this one opens.
  Modem modem("send OK\\r\\n\nexpect ATZ\\r\\n\nsend ATZ\\r\\r\\nOK\\r\\n\n");
  const int own = open(modem.Name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  pollfd ready{own, POLLIN, 0};
  ASSERT_EQ(1, poll(&ready, 1, 10000)) << "the late answer never queued";
  OpenCom1(modem.Name(), 9600);
  EXPECT_TRUE(port_.SendLine("ATZ", 10));
  EXPECT_EQ("ATZ", Text(NextLine(port_)));
  EXPECT_EQ("OK", Text(NextLine(port_)));
  port_.Done();
  host::ResetVirtualPc();
  close(own);
  EXPECT_EQ(0, modem.Wait());
}

TEST_F(UartOnPty, TcpLineCarriesTheExchange) {
  Modem modem("expect AT\\r\\n\nsend OK\\r\\n\n", true);
  OpenCom1("tcp:127.0.0.1:" + modem.Name(), 9600);
  EXPECT_TRUE(port_.SendLine("AT", 10));
  EXPECT_EQ("OK", Text(NextLine(port_)));
  port_.Done();
  host::ResetVirtualPc();
  EXPECT_EQ(0, modem.Wait());
}

}  // namespace
