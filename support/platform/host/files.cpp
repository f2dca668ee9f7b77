// Files on Linux: the platform handle is the file descriptor.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/platform.h"

namespace platform {

namespace {

// Room for any name a ShortString holds, and its NUL.
constexpr size_t kNameBufferSize = ShortString::kMaxLength + 1;
// New files: everyone may read and write, as far as the umask allows.
constexpr mode_t kNewFileMode = 0666;

// The name as a C string; false when it holds a NUL byte, which would make
// the system see a shorter, different name.
bool ToCName(const ShortString& name, char (&buffer)[kNameBufferSize]) {
  for (uint8_t i = 0; i < name.Length(); ++i) {
    if (name[i] == '\0') return false;
  }
  name.CopyToCString(buffer, sizeof buffer);
  return true;
}

// A descriptor as a handle; one that does not fit (or a directory, which
// open() lets through but no file operation here can use) is closed.
Handle AsHandle(int fd) {
  if (fd < 0) return kNoHandle;
  struct stat st;
  if (fd > INT16_MAX || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kNoHandle;
  }
  return static_cast<Handle>(fd);
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  return host::RetryOnEintr([&] { return open(name, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

// Puts the file's content on the disk before it replaces another.
void SyncFile(const char* name) {
  const int fd = OpenRetrying(name, O_RDONLY);
  if (fd < 0) return;
  host::RetryOnEintr([&] { return fsync(fd); });
  close(fd);
}

}  // namespace

Handle OpenFile(const ShortString& name, Access access) {
  char path[kNameBufferSize];
  if (!ToCName(name, path)) return kNoHandle;
  int flags = O_RDONLY;
  if (access == Access::kWrite) flags = O_WRONLY;
  if (access == Access::kReadWrite) flags = O_RDWR;
  return AsHandle(OpenRetrying(path, flags));
}

Handle CreateFile(const ShortString& name) {
  char path[kNameBufferSize];
  if (!ToCName(name, path)) return kNoHandle;
  return AsHandle(OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode));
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
    // A medium that takes part and then fails is full: the part counts.
    if (n <= 0) {
      host::NoteFailure(handle, n < 0 ? errno : ENOSPC);
      return written > 0 ? written : -1;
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
  return false;
}

bool IsDevice(Handle handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

bool ReplaceFile(const ShortString& source, const ShortString& target) {
  char from[kNameBufferSize];
  char to[kNameBufferSize];
  if (!ToCName(source, from) || !ToCName(target, to)) return false;
  SyncFile(from);
  // rename() replaces at once: target is either the old file or the new.
  return rename(from, to) == 0;
}

bool DeleteFile(const ShortString& name) {
  char path[kNameBufferSize];
  if (!ToCName(name, path)) return false;
  return unlink(path) == 0;
}

bool TrueName(const ShortString& path, ShortString& canonical) {
  char name[kNameBufferSize];
  if (!ToCName(path, name)) return false;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return false;
  size_t length = 0;
  while (resolved[length] != '\0') ++length;
  if (length > ShortString::kMaxLength) return false;
  canonical = ShortString(resolved, length);
  return true;
}

}  // namespace platform
