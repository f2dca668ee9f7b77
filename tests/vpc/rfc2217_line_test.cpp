// An rfc2217: line on the virtual PC against a COM port server of the
// test's own: what the server sends before it agrees is dropped, and its
// modem and line state reach the UART's MSR and LSR.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "tests/vpc/vpc_test_support.h"

namespace {

using namespace std::string_literals;

std::string Text(const ShortString& s) { return std::string(s.Data(), s.Length()); }

// Listens on a loopback port; the first connection is sent `opening` and
// kept for the test to talk on.
class ComPortServer {
 public:
  explicit ComPortServer(std::string opening) : opening_(std::move(opening)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    EXPECT_EQ(0, listen(listener_, 1));
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The line's open waits for the server's answer: it must come from
    // another thread.
    thread_ = std::thread([this] {
      conn_ = accept(listener_, nullptr, nullptr);
      if (conn_ >= 0) Send(opening_);
    });
  }
  ~ComPortServer() {
    thread_.join();
    if (conn_ >= 0) close(conn_);
    close(listener_);
  }
  std::string Endpoint() const { return "rfc2217:127.0.0.1:" + std::to_string(port_); }
  void Send(const std::string& bytes) const { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(conn_, bytes.data(), bytes.size())); }
  // What came in until the text appeared (or wait_ms passed without a byte).
  std::string ReceiveUntil(const std::string& text, int wait_ms = 2000) const {
    std::string got;
    char buf[4096];
    pollfd p{conn_, POLLIN, 0};
    while (got.find(text) == std::string::npos && poll(&p, 1, wait_ms) > 0) {
      const ssize_t n = read(conn_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  std::string opening_;
  int listener_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Waiting points until the UART register at port shows any of bits; the
// register's last value.
uint8_t AwaitBits(uint16_t port, uint8_t bits) {
  uint8_t value = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    platform::BiosTickCount();
    value = platform::PortIn(port);
    if (value & bits) break;
  }
  return value;
}

TEST(Rfc2217Line, EarlyDataIsDroppedAndServerStateReachesMsrAndLsr) {
  vpctest::FreshMachine();
  // Data the server had before the program came, then its agreement.
  ComPortServer server("STALE\r\n"s + "\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00"s);
  setenv("TELPROBE_COM1", server.Endpoint().c_str(), 1);
  host::ResetVirtualPc();
  UartPort port;
  ASSERT_TRUE(port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128));
  port.SetRxTimeout(18);
  port.Open();
  EXPECT_TRUE(port.SendLine("ATZ", 10));
  const std::string got = server.ReceiveUntil("ATZ\r\n");
  EXPECT_NE(std::string::npos, got.find("\xff\xfa\x2c\x0a\x1e\xff\xf0"s)) << "line errors not asked for";
  // A modem set to ignore commands while DTR is low must see it up first.
  const size_t dtr_on = got.find("\xff\xfa\x2c\x05\x08\xff\xf0"s);
  ASSERT_NE(std::string::npos, dtr_on);
  EXPECT_LT(dtr_on, got.find("ATZ")) << got;
  server.Send("OK\r\n");
  ShortString line;
  port.ReadLine(line);
  EXPECT_EQ("OK", Text(line));

  // Carrier and DSR up, then a parity and a framing error.
  server.Send("\xff\xfa\x2c\x6b\xa0\xff\xf0"s + "\xff\xfa\x2c\x6a\x0c\xff\xf0"s);
  EXPECT_EQ(0x0C, AwaitBits(0x3FD, 0x0C) & 0x1E);
  EXPECT_EQ(0, platform::PortIn(0x3FD) & 0x1E) << "reading LSR clears the errors";
  EXPECT_EQ(0xA0, AwaitBits(0x3FE, 0x80) & 0xF0);
  port.Done();
  host::ResetVirtualPc();
}

TEST(Rfc2217Line, NothingGoesToAServerThatAskedForAPauseUntilItResumes) {
  vpctest::FreshMachine();
  // Agreed, and at once paused.
  ComPortServer server("\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00"s + "\xff\xfa\x2c\x6c\xff\xf0"s);
  setenv("TELPROBE_COM1", server.Endpoint().c_str(), 1);
  host::ResetVirtualPc();
  UartPort port;
  ASSERT_TRUE(port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128));
  port.Open();
  std::string while_paused;
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while_paused = server.ReceiveUntil("never", 0);
    server.Send("\xff\xfa\x2c\x6d\xff\xf0"s);
  });
  EXPECT_TRUE(port.SendLine("AT", 10));  // 40 ticks: the pause is shorter
  resume.join();
  EXPECT_EQ(std::string::npos, while_paused.find("AT")) << while_paused;
  EXPECT_NE(std::string::npos, (while_paused + server.ReceiveUntil("AT\r\n")).find("AT\r\n"));
  port.Done();
  host::ResetVirtualPc();
}

TEST(Rfc2217Line, PeerThatNeverAnswersIsAServerWithoutComPortControl) {
  vpctest::FreshMachine();
  ComPortServer server("");  // a raw TCP port: it says nothing
  setenv("TELPROBE_COM1", server.Endpoint().c_str(), 1);
  host::ResetVirtualPc();
  UartPort port;
  ASSERT_TRUE(port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128));
  port.SetRxTimeout(18);
  ::testing::internal::CaptureStderr();
  port.Open();
  EXPECT_TRUE(port.SendLine("AT", 10));
  EXPECT_EQ("telprobe: COM1: " + server.Endpoint() + ": the server does not offer COM port control\n",
            ::testing::internal::GetCapturedStderr());
  // The opening went out; no settings follow it, the data does.
  EXPECT_EQ("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2c" "AT\r\0\n"s, server.ReceiveUntil("\n"));
  port.Done();
  host::ResetVirtualPc();
}

}  // namespace
