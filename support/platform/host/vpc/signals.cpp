// Signal recording for the virtual PC.
#include "support/platform/host/vpc/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace vpc {

namespace detail {
sig_atomic_t recorded_signal = 0;  // written by the handler, taken atomically
sig_atomic_t recorded_job_control = 0;
sig_atomic_t signal_attention = 0;
}  // namespace detail

namespace {

using detail::recorded_job_control;
using detail::recorded_signal;
using detail::signal_attention;
int wake_pipe[2] = {-1, -1};

void Wake() {
  const char byte = 0;
  // Full pipe: a wake-up is already waiting.
  [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
}

void Record(int signo) {
  const int saved = errno;
  __atomic_store_n(&recorded_signal, signo, __ATOMIC_SEQ_CST);
  __atomic_store_n(&signal_attention, 1, __ATOMIC_SEQ_CST);
  Wake();
  errno = saved;
}

void RecordJobControl(int signo) {
  const int saved = errno;
  __atomic_or_fetch(&recorded_job_control, signo == SIGTSTP ? kStopRequested : kContinued, __ATOMIC_SEQ_CST);
  __atomic_store_n(&signal_attention, 1, __ATOMIC_SEQ_CST);
  Wake();
  errno = saved;
}

// The job-control handler; no SA_RESTART, as for the ending signals.
void RecordStops() {
  struct sigaction sa {};
  sa.sa_handler = RecordJobControl;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGTSTP, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = Record;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns at once
  // Every signal whose default action ends the process, so that the exit
  // procedures put back what the program changed, but SIGKILL, which
  // cannot be caught, and the processor's faults (SIGSEGV, SIGBUS, SIGILL,
  // SIGFPE, SIGTRAP, SIGSYS) and SIGABRT, after which nothing of the
  // program can be trusted to run.
  static constexpr int kEnding[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                    SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,  SIGSTKFLT};
  for (int signo : kEnding) sigaction(signo, &sa, nullptr);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaction(signo, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes the write fail instead of ending
  // the program with a core dump and its scratch file left behind.
  signal(SIGXFSZ, SIG_IGN);
  // A job started with SIGTSTP ignored (under nohup, or by a shell without
  // job control) keeps it so: Ctrl-Z must not stop what its user cannot
  // continue.
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) RecordStops();
  sa.sa_handler = RecordJobControl;
  sigaction(SIGCONT, &sa, nullptr);
}

void ClearSignalAttention() { __atomic_store_n(&signal_attention, 0, __ATOMIC_SEQ_CST); }

int TakeSignal() {
  return __atomic_exchange_n(&recorded_signal, 0, __ATOMIC_SEQ_CST);
}

int TakeJobControl() { return __atomic_exchange_n(&recorded_job_control, 0, __ATOMIC_SEQ_CST); }

void StopProcess() {
  // The default action stops the process inside raise(); it returns once
  // a SIGCONT has continued it.
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  RecordStops();
}

int SignalWakeFd() { return wake_pipe[0]; }

void DrainSignalWake() {
  if (wake_pipe[0] < 0) return;
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void SleepForSignal(int64_t ns) {
  if (SignalRecorded()) return;
  const timespec timeout{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  pollfd wake{wake_pipe[0], POLLIN, 0};
  // Without the pipe a signal still ends the sleep: ppoll returns EINTR.
  ppoll(&wake, wake_pipe[0] >= 0 ? 1 : 0, &timeout, nullptr);
  DrainSignalWake();
}

}  // namespace vpc
