// The BIOS keyboard buffer of the virtual PC and its source.
#include "support/platform/host/vpc/bios_keyboard.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "support/platform/host/retry.h"

namespace vpc {

namespace {

constexpr size_t kReadChunk = 256;
// How long an ESC waits for the rest of a sequence before it is Esc.
constexpr int64_t kEscapeWaitNs = 30 * 1000000LL;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

void BiosKeyboard::Start() {
  fd_ = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
  terminal_ = fd_ >= 0;
}

void BiosKeyboard::Reset() {
  Restore();
  resume_ = false;
  decoder_.Reset();
  head_ = tail_ = kStart;
}

void BiosKeyboard::Attach(int fd) {
  Restore();
  decoder_.Reset();
  fd_ = fd;
  terminal_ = fd >= 0 && isatty(fd);
}

void BiosKeyboard::Enter() {
  if (active_ || fd_ < 0) return;
  if (terminal_) {
    // A background job must neither read nor change its terminal (a tty
    // that is not the controlling one has no foreground group).
    const pid_t foreground = tcgetpgrp(fd_);
    if (foreground >= 0 && foreground != getpgrp()) return;
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios t = saved_;
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return;
    saved_valid_ = true;
  }
  active_ = true;
}

void BiosKeyboard::Restore() {
  if (saved_valid_) host::RetryTcsetattr(fd_, saved_);
  saved_valid_ = false;
  active_ = false;
  nothing_to_read_ = false;
}

void BiosKeyboard::Suspend() {
  const bool was_active = active_ || resume_;
  Restore();
  resume_ = was_active;
}

void BiosKeyboard::Resume() {
  const bool again = active_ || resume_;
  // Back to the mode before Enter first, so Enter keeps that one as the
  // mode to restore, not its own.
  Restore();
  resume_ = false;
  if (again) Enter();
}

void BiosKeyboard::Lose() {
  Restore();
  fd_ = -1;
}

uint16_t BiosKeyboard::NextSlot(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kEnd ? kStart : offset;
}

bool BiosKeyboard::MoveKeys(LazyTick& tick) {
  if (!active_) return false;
  std::vector<BiosKey> keys;
  pollfd p{fd_, POLLIN, 0};
  bool got = false;
  // The rest of an escape sequence is looked for at once: its time-out runs.
  if (nothing_to_read_ && (tick.Get() != nothing_to_read_tick_ || decoder_.Pending())) nothing_to_read_ = false;
  if (Full() || nothing_to_read_) {
    // Nothing to look at until the buffer has room or poll() says so.
  } else if (poll(&p, 1, 0) == 0) {
    nothing_to_read_ = true;
    nothing_to_read_tick_ = ReadBiosClock().ticks;
  } else if (p.revents & POLLIN) {
    uint8_t bytes[kReadChunk];
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      got = true;
      decoder_.Feed(bytes, static_cast<size_t>(n), keys);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      Lose();
    }
  } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Lose();
  }
  const int64_t now = MonotonicNs();
  if (decoder_.Pending()) {
    if (got) escape_since_ = now;
    else if (now - escape_since_ >= kEscapeWaitNs) decoder_.CompletePending(keys);
  }
  for (BiosKey key : keys) {
    if (Full()) break;  // the BIOS would beep
    slots_[(tail_ - kStart) / 2] = key;
    tail_ = NextSlot(tail_);
  }
  return !keys.empty();
}

int64_t BiosKeyboard::LimitWait(int64_t ns) const {
  return decoder_.Pending() && ns > kEscapeWaitNs ? kEscapeWaitNs : ns;
}

void BiosKeyboard::Polled(bool ready, LazyTick& tick) {
  nothing_to_read_ = !ready;
  if (!ready) nothing_to_read_tick_ = tick.Get();
}

void BiosKeyboard::SetTail(uint16_t tail) {
  if (tail >= kStart && tail < kEnd && (tail - kStart) % 2 == 0) tail_ = tail;
}

BiosKey BiosKeyboard::Take() {
  const BiosKey key = slots_[(head_ - kStart) / 2];
  head_ = NextSlot(head_);
  return key;
}

}  // namespace vpc
