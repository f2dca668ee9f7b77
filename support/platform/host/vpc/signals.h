// SIGINT, SIGTERM and SIGHUP for the virtual PC: the handler only records
// the signal and wakes a waiting poll() through a pipe; the machine acts on
// it at the next platform call. SIGPIPE is ignored, so a write to a closed
// pipe or socket is a failed write.
#pragma once

namespace vpc {

// Installs the handlers (once) and creates the wake-up pipe.
void InstallSignalHandlers();
// The recorded signal, taken (0 when none).
int TakeSignal();
// Read end of the wake-up pipe, for poll(); -1 before installation.
int SignalWakeFd();
// Empties the wake-up pipe.
void DrainSignalWake();

}  // namespace vpc
