// The telnet side of a serial line: a stream to a serial server that speaks
// COM port control (RFC 2217).
#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "support/platform/host/host.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/host/vpc/serial_line.h"
#include "support/platform/host/vpc/signals.h"

namespace vpc {

namespace {

// A serial server answers the opening at once; a peer that says nothing
// in this time is no telnet server, and the run goes on without COM port
// control.
constexpr int kNegotiationMs = 3000;
constexpr size_t kOpeningChunk = 4096;
constexpr const char kNoComPort[] = "the server does not offer COM port control";

int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void SerialLine::StartTelnet() {
  telnet_.reset(new Rfc2217Client());
  telnet_->Start();
  // As on a device: the program's own RTS handling, unless --rtscts.
  telnet_->SetHardwareFlow(host::LineFlowControl());
  const int64_t deadline = NowMs() + kNegotiationMs;
  uint8_t buf[kOpeningChunk];
  while (fd_ >= 0 && telnet_->Codec().ComPortState() == TelnetCodec::ComPort::kAsked) {
    const bool sent = SendTelnet();
    if (fd_ < 0) return;
    const bool want_write = !sent && !telnet_->Codec().Suspended();
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{fd_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    // A signal ends the program at its next platform call: no verdict on
    // the server then.
    if (ready < 0 && errno == EINTR && SignalRecorded()) return;
    if (ready == 0) break;
    if (ready < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = host::RetryOnEintr([&] { return read(fd_, buf, sizeof buf); });
    if (n < 0 && errno == EAGAIN) continue;
    // The end, or a failure: the first Fill finds it again and reports the
    // hang-up.
    if (n <= 0) return;
    DecodeTelnet(buf, static_cast<size_t>(n));
  }
  if (fd_ >= 0) CheckComPort(true);
}

void SerialLine::CheckComPort(bool settled) {
  const TelnetCodec::ComPort state = telnet_->Codec().ComPortState();
  const bool refused = state == TelnetCodec::ComPort::kRefused || (settled && state == TelnetCodec::ComPort::kAsked);
  if (!refused || com_port_reported_) return;
  com_port_reported_ = true;
  host::WriteReasonLine(name_, kNoComPort);
}

size_t SerialLine::DecodeTelnet(uint8_t* bytes, size_t n) {
  const size_t data = telnet_->Codec().Decode(bytes, n);
  // An agreement that came with these bytes lets the settings go.
  telnet_->Sync();
  CheckComPort(false);
  SendTelnet();
  return fd_ >= 0 ? data : 0;
}

bool SerialLine::SendTelnet() {
  // Nothing goes to a server that asked for a pause, commands included.
  if (telnet_->Codec().Suspended()) {
    stalled_ = true;
    return false;
  }
  std::string& out = telnet_->Codec().Output();
  while (!out.empty()) {
    const ssize_t n = host::RetryOnEintr([&] { return write(fd_, out.data(), out.size()); });
    if (n > 0) {
      out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      stalled_ = true;
      return false;
    } else {
      GoSilent(n < 0 ? errno : 0);  // closes the line, telnet side and all
      return true;
    }
  }
  stalled_ = false;
  return true;
}

void SerialLine::SendQueuedTelnet() {
  if (unsent_) {
    telnet_->Codec().EncodeData(unsent_bytes_.get(), unsent_);
    unsent_ = 0;
  }
  SendTelnet();
}

uint8_t SerialLine::TakeTelnetLineErrors() {
  return static_cast<uint8_t>(telnet_->Codec().TakeLineState() & Rfc2217Client::kLineErrors);
}

}  // namespace vpc
