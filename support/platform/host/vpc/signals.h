// The ending signals for the virtual PC (every one whose default action
// ends the process, but SIGKILL, SIGABRT and the processor's faults), and
// the job control of
// SIGTSTP and SIGCONT: the handler only records the signal and wakes a
// waiting poll() through a pipe; the machine acts on it at the next platform
// call. SIGPIPE is ignored, so a write to a closed pipe or socket is a
// failed write; SIGXFSZ too, so a write past a file-size limit is a failed
// write.
#pragma once

#include <signal.h>
#include <stdint.h>

namespace vpc {

namespace detail {
extern sig_atomic_t recorded_signal;  // the handler's record; 0: none
extern sig_atomic_t recorded_job_control;  // kStopRequested | kContinued
// Set by the handler after either record: the one flag the platform calls
// test.
extern sig_atomic_t signal_attention;
}  // namespace detail

// What TakeJobControl reports.
constexpr int kStopRequested = 1;  // SIGTSTP: the user asked the job to stop
constexpr int kContinued = 2;      // SIGCONT: the job goes on after a stop

// Installs the handlers (once) and creates the wake-up pipe.
void InstallSignalHandlers();
// The recorded ending signal, taken (0 when none).
int TakeSignal();
// The recorded job-control signals, taken (0 when none).
int TakeJobControl();
// Stops the process as SIGTSTP's default action does, and returns when it
// is continued, with SIGTSTP recorded again from then on.
void StopProcess();
// Whether a signal may wait to be taken: one plain load, for every platform
// call to afford; TakeSignal and TakeJobControl then take it atomically.
inline bool SignalRecorded() { return __atomic_load_n(&detail::signal_attention, __ATOMIC_RELAXED) != 0; }
// Drops the flag SignalRecorded tests, before the records are taken (a
// signal coming after this sets it again).
void ClearSignalAttention();
// Read end of the wake-up pipe, for poll(); -1 before installation.
int SignalWakeFd();
// Empties the wake-up pipe.
void DrainSignalWake();
// Sleeps for ns nanoseconds, or until a signal is recorded.
void SleepForSignal(int64_t ns);

}  // namespace vpc
