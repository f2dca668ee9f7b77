// Files on Linux: the platform handle is the file descriptor.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/platform/host/file_calls.h"
#include "support/platform/host/host.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/platform.h"

namespace {

// The system's reason for the last failed operation, for ReportFileFailure:
// kept apart from errno, which the clean-up after a failure overwrites.
int last_failure = 0;

}  // namespace

namespace host {

platform::Handle AsHandle(int fd) {
  if (fd < 0) return platform::kNoHandle;
  struct stat st;
  if (fd > INT16_MAX || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return platform::kNoHandle;
  }
  return static_cast<platform::Handle>(fd);
}

void NoteFileFailure(int error) { last_failure = error; }

const char* FailureText(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  if (error == kUntrustedLink) {
    return "not followed: a symbolic link of another user in a world-writable sticky directory (errors go to "
           "standard error)";
  }
  return strerror(error != 0 ? error : EIO);
}

bool ToCName(const ShortString& name, char (&buffer)[kNameBufferSize]) {
  for (uint8_t i = 0; i < name.Length(); ++i) {
    if (name[i] == '\0') return false;
  }
  name.CopyToCString(buffer, sizeof buffer);
  return true;
}

int OpenRetrying(const char* name, int flags, mode_t mode) {
  return OpenAtRetrying(AT_FDCWD, name, flags, mode);
}

int OpenAtRetrying(int directory, const char* name, int flags, mode_t mode) {
  return RetryOnEintr([&] { return openat(directory, name, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

}  // namespace host

namespace platform {

Handle OpenFile(const ShortString& name, Access access) {
  char path[host::kNameBufferSize];
  if (!host::ToCName(name, path)) return kNoHandle;
  // A FIFO would block the open before any signal could end the run, a
  // device (a link to /dev/zero) would never end: only a regular file is
  // opened, checked before and, against a swap in between, after. The
  // open itself cannot block.
  struct stat st;
  if (stat(path, &st) != 0) return host::Noted(kNoHandle);
  if (!S_ISREG(st.st_mode)) {
    host::NoteFileFailure(S_ISDIR(st.st_mode) ? EISDIR : host::kNotRegularFile);
    return kNoHandle;
  }
  int flags = O_RDONLY;
  if (access == Access::kWrite) flags = O_WRONLY;
  if (access == Access::kReadWrite) flags = O_RDWR;
  const int fd = host::OpenRetrying(path, flags | O_NONBLOCK);
  if (fd < 0) return host::Noted(kNoHandle);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    host::NoteFileFailure(host::kNotRegularFile);
    return kNoHandle;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return host::AsHandle(fd);
}

Handle CreateFile(const ShortString& name) {
  char path[host::kNameBufferSize];
  if (!host::ToCName(name, path)) return kNoHandle;
  return host::AsHandle(host::OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, host::kNewFileMode));
}

int32_t ReadFile(Handle handle, void* buffer, uint16_t count) {
  const ssize_t n = host::RetryOnEintr([&] { return read(handle, buffer, count); });
  if (n < 0) host::NoteFailure(handle, errno);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t WriteFile(Handle handle, const void* buffer, uint16_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  int32_t written = 0;
  while (written < count) {
    const ssize_t n =
        host::RetryOnEintr([&] { return write(handle, bytes + written, static_cast<size_t>(count - written)); });
    if (n == 0) errno = ENOSPC;
    // A medium that takes part and then fails is full: the part counts.
    if (n <= 0) {
      host::NoteFailure(handle, n < 0 ? errno : ENOSPC);
      return host::Noted(written > 0 ? written : -1);
    }
    written += static_cast<int32_t>(n);
  }
  return written;
}

int32_t SeekFile(Handle handle, int32_t offset, SeekFrom from) {
  int whence = SEEK_SET;
  if (from == SeekFrom::kCurrent) whence = SEEK_CUR;
  if (from == SeekFrom::kEnd) whence = SEEK_END;
  const off_t position = lseek(handle, offset, whence);
  if (position < 0 || position > INT32_MAX) return -1;
  return static_cast<int32_t>(position);
}

bool TruncateFile(Handle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return false;
  return host::RetryOnEintr([&] { return ftruncate(handle, position); }) == 0;
}

bool CloseFile(Handle handle) {
  // Its name is taken while it still has one, for a reason line.
  host::HandleName name;
  host::NameOf(handle, name);
  // After EINTR the descriptor is gone all the same on Linux: no retry.
  if (close(handle) == 0 || errno == EINTR) return true;
  host::NoteFailure(name, errno);
  return host::Noted(false);
}

bool IsDevice(Handle handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

bool FileExists(const ShortString& name) {
  char path[host::kNameBufferSize];
  struct stat st;
  return host::ToCName(name, path) && lstat(path, &st) == 0;
}

void ReportFileFailure(const ShortString& name) {
  host::WriteReasonLine(std::string(name.Data(), name.Length()), host::FailureText(last_failure));
}

bool TrueName(const ShortString& path, ShortString& canonical) {
  char name[host::kNameBufferSize];
  if (!host::ToCName(path, name)) return false;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return false;
  size_t length = 0;
  while (resolved[length] != '\0') ++length;
  if (length > ShortString::kMaxLength) return false;
  canonical = ShortString(resolved, length);
  return true;
}

}  // namespace platform
