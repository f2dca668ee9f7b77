// SIGINT, SIGTERM and SIGHUP for the virtual PC: the handler only records
// the signal and wakes a waiting poll() through a pipe; the machine acts on
// it at the next platform call. SIGPIPE is ignored, so a write to a closed
// pipe or socket is a failed write; SIGXFSZ too, so a write past a
// file-size limit is a failed write.
#pragma once

#include <signal.h>

namespace vpc {

namespace detail {
extern sig_atomic_t recorded_signal;  // the handler's record; 0: none
}  // namespace detail

// Installs the handlers (once) and creates the wake-up pipe.
void InstallSignalHandlers();
// The recorded signal, taken (0 when none).
int TakeSignal();
// Whether a signal waits to be taken: one plain load, for every platform
// call to afford; TakeSignal then takes it atomically.
inline bool SignalRecorded() { return __atomic_load_n(&detail::recorded_signal, __ATOMIC_RELAXED) != 0; }
// Read end of the wake-up pipe, for poll(); -1 before installation.
int SignalWakeFd();
// Empties the wake-up pipe.
void DrainSignalWake();

}  // namespace vpc
