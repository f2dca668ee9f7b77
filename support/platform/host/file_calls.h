// What the Linux file services share: names as C strings, opening with
// the flags every open here wants, and keeping the reason of a failure for
// the reason line (platform::ReportFileFailure).
#pragma once

#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"
#include "support/short_string.h"

namespace host {

// Room for any name a ShortString holds, and its NUL.
constexpr size_t kNameBufferSize = ShortString::kMaxLength + 1;
// New files: everyone may read and write, as far as the umask allows.
constexpr mode_t kNewFileMode = 0666;
// As the kernel's own limit on symbolic links met in one name.
constexpr int kMaxLinkHops = 40;

// A reason of our own beside the errno values, for NoteFileFailure: a
// FIFO, a device or a directory where only a regular file will do.
constexpr int kNotRegularFile = -1;
// A symbolic link that the kernel's protected_symlinks rule would not follow.
constexpr int kUntrustedLink = -2;

// The text of a noted reason: strerror's, or our own for the values above.
const char* FailureText(int error);

// The name as a C string; false when it holds a NUL byte, which would make
// the system see a shorter, different name.
bool ToCName(const ShortString& name, char (&buffer)[kNameBufferSize]);

// A descriptor as a handle; one that does not fit (or a directory, which
// open() lets through but no file operation here can use) is closed.
platform::Handle AsHandle(int fd);

// open() with O_CLOEXEC and O_NOCTTY, restarted after EINTR.
int OpenRetrying(const char* name, int flags, mode_t mode = 0);
// openat() the same way.
int OpenAtRetrying(int directory, const char* name, int flags, mode_t mode = 0);

// Notes errno as the reason of a failure; returns the failing result.
template <typename Result>
Result Noted(Result result) {
  NoteFileFailure(errno);
  return result;
}

}  // namespace host
