// Signal recording for the virtual PC.
#include "support/platform/host/vpc/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace vpc {

namespace detail {
sig_atomic_t recorded_signal = 0;  // written by the handler, taken atomically
}  // namespace detail

namespace {

using detail::recorded_signal;
int wake_pipe[2] = {-1, -1};

void Record(int signo) {
  const int saved = errno;
  __atomic_store_n(&recorded_signal, signo, __ATOMIC_SEQ_CST);
  const char byte = 0;
  // Full pipe: a wake-up is already waiting.
  [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void InstallSignalHandlers() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = Record;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns at once
  static constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signo : kEnding) sigaction(signo, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes the write fail instead of ending
  // the program with a core dump and its scratch file left behind.
  signal(SIGXFSZ, SIG_IGN);
}

int TakeSignal() {
  return __atomic_exchange_n(&recorded_signal, 0, __ATOMIC_SEQ_CST);
}

int SignalWakeFd() { return wake_pipe[0]; }

void DrainSignalWake() {
  if (wake_pipe[0] < 0) return;
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace vpc
