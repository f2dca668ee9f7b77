// Shared pieces of the virtual-PC tests: a fresh machine per test, a
// scripted line on a socketpair whose far end the test holds, and a handler
// for the port double that notes the interrupts it is handed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/irq_routing.h"
#include "serial/serial_port.h"
#include "support/platform/host/host.h"
#include "support/platform/host/vpc/virtual_pc.h"
#include "support/platform/platform.h"
#include "tests/common/test_port.h"

namespace vpctest {

// Every COM port points at a path that cannot exist, so no test reaches a
// real device by accident.
inline void FreshMachine() {
  static bool started = false;
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "TELPROBE_COM" + std::to_string(i);
    setenv(name.c_str(), ("/nonexistent/vpc-test-com" + std::to_string(i)).c_str(), 1);
  }
  if (!started) {
    started = true;
    host::StartVirtualPc();
  }
  host::AttachKeyboard(-1);
  host::ResetVirtualPc();
}

// The test's end of a COM port's line: a stream, or with SOCK_SEQPACKET a
// line that keeps each of the machine's writes apart.
class ScriptedLine {
 public:
  explicit ScriptedLine(uint8_t com, int type = SOCK_STREAM) {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds));
    peer_ = fds[1];
    machine_end_ = fds[0];
    host::AttachComLine(com, fds[0]);
  }
  ~ScriptedLine() { Close(); }
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;

  // Writes every byte, waiting for room while the machine reads. Never
  // blocks for good: a line that takes nothing for kStallMs, or a set
  // *stop (the reader gave up), ends the send; the first is a failure.
  // True when every byte went.
  static constexpr int kStallMs = 10000;
  bool Send(const std::string& bytes, const std::atomic<bool>* stop = nullptr) const {
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    Clock::time_point last_progress = Clock::now();
    while (done < bytes.size()) {
      if (stop != nullptr && stop->load()) return false;
      const ssize_t n = send(peer_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        last_progress = Clock::now();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        ADD_FAILURE() << "line write: " << strerror(errno);
        return false;
      }
      if (Clock::now() - last_progress > std::chrono::milliseconds(kStallMs)) {
        ADD_FAILURE() << "the machine took nothing for " << kStallMs << " ms; " << bytes.size() - done
                      << " of " << bytes.size() << " bytes unsent";
        return false;
      }
      pollfd room{peer_, POLLOUT, 0};
      poll(&room, 1, 50);
    }
    return true;
  }
  // What has arrived, waiting up to wait_ms for the first byte and then
  // taking whatever follows within a short pause.
  std::string Received(int wait_ms = 2000) const {
    std::string got;
    char buf[4096];
    pollfd p{peer_, POLLIN, 0};
    int wait = wait_ms;
    while (poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(peer_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      wait = 50;
    }
    return got;
  }
  // On a SOCK_SEQPACKET line: the machine's writes, one string each,
  // waiting up to wait_ms for the first and then a short pause for more.
  std::vector<std::string> Writes(int wait_ms = 2000) const {
    std::vector<std::string> writes;
    char buf[4096];
    pollfd p{peer_, POLLIN, 0};
    for (int wait = wait_ms; poll(&p, 1, wait) > 0 && (p.revents & POLLIN); wait = 100) {
      const ssize_t n = read(peer_, buf, sizeof buf);
      if (n <= 0) break;
      writes.emplace_back(buf, static_cast<size_t>(n));
    }
    return writes;
  }
  void Close() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }
  int Peer() const { return peer_; }
  // The machine's descriptor (owned by the virtual PC).
  int MachineEnd() const { return machine_end_; }

 private:
  int peer_ = -1;
  int machine_end_ = -1;
};

// What a port's handler saw of one interrupt.
struct InterruptCall {
  uint8_t iir;
  bool interrupt_flag;
};

// Makes port's handler only note its interrupts in calls: IIR as read
// (which clears a transmitter interrupt) and the interrupt flag, then the
// end-of-interrupt unless send_eoi is off. order, when given, collects the
// IRQ index of each call, shared by ports to see the sequence.
inline void NoteInterrupts(TestPort& port, std::vector<InterruptCall>& calls, bool send_eoi = true,
                           std::vector<uint8_t>* order = nullptr) {
  port.on_interrupt = [&calls, send_eoi, order](TestPort& p) {
    if (order) order->push_back(p.IrqIndex);
    calls.push_back({platform::PortIn(static_cast<uint16_t>(p.BaseAddress + 2)), host::InterruptFlag()});
    if (send_eoi) SendEoiFor(p.IrqIndex);
  };
}

}  // namespace vpctest
