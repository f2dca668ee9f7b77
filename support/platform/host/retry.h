// System calls that a signal may interrupt: restarted until they finish, as
// every caller wants. close() is never among them: Linux releases the
// descriptor even when close() fails with EINTR, and a second close could
// hit a descriptor another part of the program has opened since.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <termios.h>
#include <unistd.h>

namespace host {

// Acts on a signal recorded since the last platform call, through what
// the virtual PC installed at its start: an ending one ends the program in
// order (exit procedures, exit code 128 + N) and never returns; job
// control is done and it returns. Nothing when none is recorded, before
// the virtual PC is up, or while it cannot act (in an interrupt handler);
// errno kept.
void ActOnRecordedSignal();
void SetSignalAction(void (*action)());

// Calls call() again while it fails (a negative result) with EINTR; returns
// the last result, errno as that call left it. A signal that ends the
// program ends it here instead: a call that blocks (opening a FIFO) must
// not keep it alive.
template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) result;
  for (;;) {
    result = call();
    if (result >= 0 || errno != EINTR) break;
    ActOnRecordedSignal();
  }
  return result;
}

// tcsetattr(fd, TCSANOW, &t), restarted after EINTR.
inline int RetryTcsetattr(int fd, const termios& t) {
  return RetryOnEintr([&] { return tcsetattr(fd, TCSANOW, &t); });
}

// Writes all count bytes, restarting after EINTR and short writes; stops
// at the first failure, for output that has nowhere to report one.
inline void WriteAll(int fd, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = RetryOnEintr([&] { return write(fd, bytes + done, count - done); });
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace host
