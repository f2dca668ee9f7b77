// The real UART driver on the virtual PC against a scripted line held by
// the test: commands and answers, partial lines, time-outs, FFh and NUL,
// a 1 MB flood, a stalled and a vanished line, a missing port, signals.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "tests/common/port_lines.h"
#include "tests/vpc/vpc_test_support.h"

namespace {

using vpctest::ScriptedLine;

std::string Text(const ShortString& s) { return std::string(s.Data(), s.Length()); }

class UartOnVirtualPc : public ::testing::Test {
 protected:
  void SetUp() override {
    vpctest::FreshMachine();
    line_ = std::make_unique<ScriptedLine>(1);
    ASSERT_TRUE(port_.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128));
    port_.SetRxTimeout(3);
    port_.Open();
  }
  void TearDown() override {
    port_.Done();
    host::ResetVirtualPc();
  }

  std::unique_ptr<ScriptedLine> line_;
  UartPort port_;
};

TEST_F(UartOnVirtualPc, CommandGoesOutAndTheAnswerComesBackLineByLine) {
  EXPECT_TRUE(port_.SendLine("ATZ", 10));
  EXPECT_EQ("ATZ\r\n", line_->Received());
  line_->Send("ATZ\r\r\nOK\r\n");
  EXPECT_EQ("ATZ", Text(NextLine(port_)));
  EXPECT_FALSE(port_.TimedOut);
  EXPECT_EQ("OK", Text(NextLine(port_)));
  EXPECT_FALSE(port_.TimedOut);
}

TEST_F(UartOnVirtualPc, PartialLineEndsByTimeOutAndTheRestFollows) {
  line_->Send("CONN");
  EXPECT_EQ("CONN", Text(NextLine(port_)));
  EXPECT_TRUE(port_.TimedOut);
  line_->Send("ECT 9600\r\n");
  EXPECT_EQ("ECT 9600", Text(NextLine(port_)));
  EXPECT_FALSE(port_.TimedOut);
}

TEST_F(UartOnVirtualPc, SilentLineTimesOut) {
  EXPECT_EQ("", Text(NextLine(port_)));
  EXPECT_TRUE(port_.TimedOut);
}

// The wait sleeps towards its 5-second time-out, yet the byte ends the
// sleep when it comes; and a sleep without data lasts to its tick.
TEST_F(UartOnVirtualPc, IdleSleepEndsForAByteAndOtherwiseLastsToItsTick) {
  port_.SetRxTimeout(91);
  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line_->Send("OK\r\n");
  });
  const uint32_t start = platform::BiosTickCount();
  EXPECT_EQ("OK", Text(NextLine(port_)));
  sender.join();
  EXPECT_FALSE(port_.TimedOut);
  // Well before the time-out: 5 ticks for 300 ms, 30 for a loaded machine.
  EXPECT_LT(platform::BiosTickCount() - start, 30u);

  uint32_t now = platform::BiosTickCount();
  platform::Idle(now + 2);
  EXPECT_GE(platform::BiosTickCount(), now + 2);

  // A byte that came in while the program read the clock, before it went
  // idle: the idle call returns for the program to look again.
  line_->Send("X");
  now = platform::BiosTickCount();
  platform::Idle(now + 40);
  EXPECT_LT(platform::BiosTickCount() - now, 20u);
  EXPECT_TRUE(port_.CharReady());
}

TEST_F(UartOnVirtualPc, FFArrivesAsHashAndNulAsItself) {
  line_->Send(std::string("A\xFF\0B\xFF\r\n", 7));
  EXPECT_EQ(std::string("A#\0B#", 5), Text(NextLine(port_)));
}

// Line k of a flood: 62 characters that name k, then CR LF.
std::string FloodLine(size_t k) {
  char head[16];
  snprintf(head, sizeof head, "%08zu ", k);
  std::string line = head;
  for (size_t j = line.size(); j < 62; ++j) line += static_cast<char>('A' + (k + j) % 26);
  return line;
}

TEST_F(UartOnVirtualPc, MegabyteFloodArrivesWholeAndInOrder) {
  constexpr size_t kLines = (1u << 20) / 64;
  port_.SetRxTimeout(36);
  // A reader that finds a fault stops the writer, which would otherwise
  // wait on a full line.
  std::atomic<bool> reader_gave_up{false};
  std::thread writer([this, &reader_gave_up] {
    std::string all;
    for (size_t k = 0; k < kLines; ++k) all += FloodLine(k) + "\r\n";
    line_->Send(all, &reader_gave_up);
  });
  size_t k = 0;
  for (; k < kLines; ++k) {
    const std::string got = Text(NextLine(port_));
    if (port_.TimedOut || got != FloodLine(k)) {
      ADD_FAILURE() << "line " << k << ": \"" << got << "\"" << (port_.TimedOut ? " (timed out)" : "");
      reader_gave_up = true;
      break;
    }
  }
  writer.join();
  EXPECT_EQ(kLines, k);
}

TEST_F(UartOnVirtualPc, StalledLineMakesTheSendRunOutAndRecoversLater) {
  int stuff = dup(line_->MachineEnd());
  int small = 4096;
  setsockopt(stuff, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(stuff, F_SETFL, O_NONBLOCK);
  char junk[1024] = {};
  while (write(stuff, junk, sizeof junk) > 0) {
  }
  close(stuff);
  EXPECT_FALSE(port_.SendLine("AT", 1));
  std::string drained;
  for (int round = 0; round < 100 && drained.find("AT\r\nATI\r\n") == std::string::npos; ++round) {
    drained += line_->Received(100);
    if (port_.SendLine("ATI", 10)) {
      drained += line_->Received(200);
      break;
    }
  }
  EXPECT_NE(std::string::npos, drained.find("AT\r\nATI\r\n")) << "the held bytes were lost";
}

TEST_F(UartOnVirtualPc, VanishedLineIsSilentFromThenOn) {
  line_->Send("AT");
  line_->Close();
  EXPECT_EQ("AT", Text(NextLine(port_)));
  EXPECT_TRUE(port_.TimedOut);
  // The write meets a closed socket: neither SIGPIPE nor a stuck transmitter.
  EXPECT_TRUE(port_.SendLine("ATZ", 10));
  EXPECT_EQ("", Text(NextLine(port_)));
  EXPECT_TRUE(port_.TimedOut);
}

// The driver puts one byte into THR per transmitter interrupt; what the
// UART sends between two waiting points reaches the line in one write, so
// a command is one write (on tcp: one segment), its answer unaffected.
TEST(UartOnPacketLine, EachCommandIsOneWrite) {
  vpctest::FreshMachine();
  ScriptedLine line(1, SOCK_SEQPACKET);
  UartPort port;
  ASSERT_TRUE(port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128));
  port.SetRxTimeout(3);
  port.Open();
  EXPECT_TRUE(port.SendLine(ShortString("AT+CSQ"), 10));
  EXPECT_EQ(std::vector<std::string>{"AT+CSQ\r\n"}, line.Writes());
  line.Send("+CSQ: 17,99\r\n");
  EXPECT_EQ("+CSQ: 17,99", Text(NextLine(port)));
  const std::string long_command(200, 'S');
  EXPECT_TRUE(port.SendLine(ShortString(long_command.data(), long_command.size()), 10));
  EXPECT_TRUE(port.SendLine(ShortString("ATI"), 10));
  EXPECT_EQ((std::vector<std::string>{long_command + "\r\n", "ATI\r\n"}), line.Writes());
  port.Done();
  host::ResetVirtualPc();
}

TEST(UartOnMissingPort, FirstSendFailsAfterOneMessage) {
  vpctest::FreshMachine();
  ::testing::internal::CaptureStderr();
  UartPort port;
  ASSERT_TRUE(port.Init(IrqIndexOf(3), 0x2F8, 9600, 3, 1024, 128));
  port.SetRxTimeout(2);
  port.Open();
  EXPECT_FALSE(port.SendLine("AT", 1));
  EXPECT_EQ("", Text(NextLine(port)));
  port.Done();
  EXPECT_EQ("telprobe: COM2: /nonexistent/vpc-test-com2: No such file or directory\n",
            ::testing::internal::GetCapturedStderr());
  host::ResetVirtualPc();
}

TEST(UartOnMissingPort, RefusedTcpLineNamesTheEndpoint) {
  setenv("TELPROBE_COM1", "tcp:127.0.0.1:1", 1);
  host::ResetVirtualPc();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0xFF, platform::PortIn(0x3FD));
  EXPECT_EQ("telprobe: COM1: tcp:127.0.0.1:1: Connection refused\n", ::testing::internal::GetCapturedStderr());
  vpctest::FreshMachine();
}

platform::ExitProc g_kept_exit = nullptr;
void NoteExit() {
  const char text[] = "exit procedures ran\n";
  [[maybe_unused]] ssize_t n = write(2, text, sizeof text - 1);
  platform::ExitSlot = g_kept_exit;
}

TEST(UartOnVirtualPcDeathTest, SignalDuringAnEndlessWaitEndsThroughTerminate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          vpctest::FreshMachine();
          ScriptedLine line(1);
          UartPort port;
          port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128);
          port.SetRxTimeout(0);  // no limit: only Esc or the signal ends it
          port.Open();
          g_kept_exit = platform::ExitSlot;
          platform::ExitSlot = NoteExit;
          std::thread([signo] {
            usleep(200 * 1000);
            kill(getpid(), signo);
          }).detach();
          NextLine(port);
          _exit(1);
        },
        ::testing::ExitedWithCode(128 + signo), "exit procedures ran")
        << signo;
  }
}

}  // namespace
