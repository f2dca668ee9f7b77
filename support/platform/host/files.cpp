// Files on Linux: the platform handle is the file descriptor.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/platform/host/host.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/platform.h"

namespace platform {

namespace {

// Room for any name a ShortString holds, and its NUL.
constexpr size_t kNameBufferSize = ShortString::kMaxLength + 1;
// New files: everyone may read and write, as far as the umask allows.
constexpr mode_t kNewFileMode = 0666;
// As the kernel's own limit on symbolic links met in one name.
constexpr int kMaxLinkHops = 40;

// The system's reason for the last failed operation, for ReportFileFailure:
// kept apart from errno, which the clean-up after a failure overwrites.
int last_failure = 0;

// Notes errno as the reason of a failure; returns the failing result.
template <typename Result>
Result Noted(Result result) {
  host::NoteFileFailure(errno);
  return result;
}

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
  const int fd = OpenRetrying(name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return;
  host::RetryOnEintr([&] { return fsync(fd); });
  close(fd);
}

// The name of the file that name leads to: symbolic links followed, a
// relative one from its link's directory. A missing file is its own name
// (a dangling link leads to the file it would name). False on a loop.
bool FollowLinks(const char* name, std::string& real) {
  real = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t n = readlink(real.c_str(), link, sizeof link);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (link[0] == '/') {
      real.assign(link, static_cast<size_t>(n));
    } else {
      real.erase(real.rfind('/') == std::string::npos ? 0 : real.rfind('/') + 1);
      real.append(link, static_cast<size_t>(n));
    }
  }
  errno = ELOOP;
  return false;
}

// A file that may be replaced: none yet, or a regular file the caller may
// write (by its permissions; root's writes pass them, as everywhere).
// existing tells which, old its status.
bool MayReplace(const std::string& real, bool& existing, struct stat& old) {
  existing = false;
  if (lstat(real.c_str(), &old) != 0) return errno == ENOENT;
  existing = true;
  if (S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Renaming onto a device or a pipe would take its name away from it.
  if (!S_ISREG(old.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) == 0;
}

// The file's permissions (and, where the caller may, its owner) for the
// scratch file; a new file gets those of any file the program creates.
bool TakeModeAndOwner(int fd, bool existing, const struct stat& old) {
  if (!existing) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, kNewFileMode & ~mask) == 0;
  }
  // Only root may give a file away; anyone else keeps their own. Before
  // the mode, since a change of owner clears set-id bits.
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return false;
  return fchmod(fd, old.st_mode & 07777) == 0;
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
    if (n == 0) errno = ENOSPC;
    // A medium that takes part and then fails is full: the part counts.
    if (n <= 0) {
      host::NoteFailure(handle, n < 0 ? errno : ENOSPC);
      return Noted(written > 0 ? written : -1);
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
  return Noted(false);
}

bool IsDevice(Handle handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

bool FileExists(const ShortString& name) {
  char path[kNameBufferSize];
  struct stat st;
  return ToCName(name, path) && lstat(path, &st) == 0;
}

Handle CreateScratchFile(const ShortString& target, ShortString& scratch) {
  char to[kNameBufferSize];
  std::string real;
  if (!ToCName(target, to)) {
    errno = EINVAL;
    return Noted(kNoHandle);
  }
  bool existing = false;
  struct stat old;
  if (!FollowLinks(to, real) || !MayReplace(real, existing, old)) return Noted(kNoHandle);
  // A unique name, created exclusively (mkstemp): nothing another user
  // planted in a shared directory is followed, and rival runs never meet.
  std::string name = real + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Noted(kNoHandle);
  bool usable = TakeModeAndOwner(fd, existing, old);
  if (usable && (name.size() > ShortString::kMaxLength || fd > INT16_MAX)) {
    errno = name.size() > ShortString::kMaxLength ? ENAMETOOLONG : EMFILE;
    usable = false;
  }
  if (!usable) {
    Noted(0);
    unlink(name.c_str());
    close(fd);
    return kNoHandle;
  }
  scratch = ShortString(name.data(), name.size());
  return static_cast<Handle>(fd);
}

bool ReplaceFile(const ShortString& source, const ShortString& target) {
  char from[kNameBufferSize];
  char to[kNameBufferSize];
  std::string real;
  if (!ToCName(source, from) || !ToCName(target, to)) {
    errno = EINVAL;
    return Noted(false);
  }
  if (!FollowLinks(to, real)) return Noted(false);
  SyncFile(from);
  // rename() replaces at once: the file is either the old one or the new,
  // and the link that led to it stays a link.
  return rename(from, real.c_str()) == 0 || Noted(false);
}

bool DeleteFile(const ShortString& name) {
  char path[kNameBufferSize];
  if (!ToCName(name, path)) return false;
  return unlink(path) == 0;
}

bool AppendCutsEndOfFileMark() { return false; }

Handle OpenAppendFile(const ShortString& name) {
  char path[kNameBufferSize];
  if (!ToCName(name, path)) return kNoHandle;
  return AsHandle(OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT, kNewFileMode));
}

}  // namespace platform

void host::NoteFileFailure(int error) { platform::last_failure = error; }

namespace platform {

void ReportFileFailure(const ShortString& name) {
  host::WriteReasonLine(std::string(name.Data(), name.Length()), strerror(last_failure != 0 ? last_failure : EIO));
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
