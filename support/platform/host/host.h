// Linux platform internals shared between the host's program services and
// its virtual PC. Only support/platform/host/ and the tests include this.
#pragma once

#include "support/types.h"

namespace host {

// Keeps the program's arguments (argv must live as long as the process) for
// platform::Argument; refuses an argument longer than 255 characters with a
// clear message on stderr and exit code 1. Also notes the executable's path.
void SetArguments(int argc, char** argv);

// What the long options ask of the lines: how many seconds a port waits at
// its opening for a device that is missing or held, or a tcp: peer that
// refuses (--wait, 0 by default), and whether a device gets RTS/CTS
// hardware flow control (--rtscts).
uint16_t LineWaitSeconds();
bool LineFlowControl();

// Brings up the virtual PC: interrupt controllers, UARTs and their lines
// (from TELPROBE_COM1 ... TELPROBE_COM4), BIOS data, keyboard and the
// signal handlers. Before the program's own start-up.
void StartVirtualPc();

// Restores everything the virtual PC changed on the real system (device
// and terminal settings); called by EndProcess on every way out. Safe to
// call more than once.
void StopVirtualPc();

// Keeps error (an errno value, or one of file_calls.h's own reasons) as
// the reason of the last failed file operation, for
// platform::ReportFileFailure.
void NoteFileFailure(int error);

}  // namespace host
