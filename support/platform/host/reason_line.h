// The reason lines of the Linux platform: where a system call fails behind
// one of the program's messages (a run-time error, error 40, a device that
// cannot be opened), one extra line on handle 2 names the file or device
// and the system's reason, before that message, which stays as it is.
#pragma once

#include <limits.h>

#include <string>

namespace host {

// Writes "telprobe: <what>: <reason>" and a line end to handle 2 in one
// write; nothing is left to report a failure of it to.
void WriteReasonLine(const std::string& what, const std::string& reason);

// The reason a device path could not be opened (errno error): strerror's
// text; for "Permission denied" on a character device that its group may
// read and write also that group (dialout, as a rule) and how to join it.
std::string DeviceOpenReason(const std::string& path, int error);

// What a user calls a handle: its standard name ("standard output"), or
// the path the system knows it by (a file, a device, "pipe:[...]").
struct HandleName {
  char text[PATH_MAX + 1];
};
void NameOf(int fd, HandleName& name);

// Keeps the failure (errno error) of a read, write or close of a handle,
// for the run-time error that may follow (platform::ReportFailureReason).
void NoteFailure(int fd, int error);
// The same with the name taken earlier (before a close, which loses it).
void NoteFailure(const HandleName& name, int error);

}  // namespace host
