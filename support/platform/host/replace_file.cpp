// Replacing a file on Linux (the settings file's -W): the new text goes
// into an unnamed file (O_TMPFILE) in the directory of the file it
// replaces, which gets a name only once it is whole and on the disk, and is
// then renamed over the old one; so a killed save leaves nothing behind,
// save in the instant between the naming and the rename. Where the file
// system has no unnamed files, a scratch file of a unique name instead.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "support/platform/host/file_calls.h"
#include "support/platform/host/retry.h"
#include "support/platform/platform.h"

namespace {

// The unnamed file of the save in progress. The caller writes through a
// duplicate of fd and closes it; this descriptor keeps the file alive
// until ReplaceFile names it or DeleteFile lets it go. name is what the
// caller knows it by.
struct UnnamedFile {
  int fd = -1;
  std::string name;
  std::string directory;
};
UnnamedFile unnamed;

// The name of the file that name leads to: symbolic links followed, a
// relative one from its link's directory. A missing file is its own name
// (a dangling link leads to the file it would name). False on a loop.
bool FollowLinks(const char* name, std::string& real) {
  real = name;
  for (int hop = 0; hop < host::kMaxLinkHops; ++hop) {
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

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file that may be replaced: none yet, or a regular file the caller may
// write (by its permissions; root's writes pass them, as everywhere).
// existing tells which, old its status; a refusal notes its reason.
bool MayReplace(const std::string& real, bool& existing, struct stat& old) {
  existing = false;
  if (lstat(real.c_str(), &old) != 0) return errno == ENOENT || host::Noted(false);
  existing = true;
  // Renaming onto a FIFO or a device would take its name away from it.
  if (!S_ISREG(old.st_mode)) {
    host::NoteFileFailure(S_ISDIR(old.st_mode) ? EISDIR : host::kNotRegularFile);
    return false;
  }
  return faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) == 0 || host::Noted(false);
}

// The file's permissions (and, where the caller may, its owner) for the
// new file; a new file gets those of any file the program creates.
bool TakeModeAndOwner(int fd, bool existing, const struct stat& old) {
  if (!existing) {
    const mode_t mask = umask(0);
    umask(mask);
    return host::RetryOnEintr([&] { return fchmod(fd, host::kNewFileMode & ~mask); }) == 0;
  }
  // Only root may give a file away; anyone else keeps their own. Before
  // the mode, since a change of owner clears set-id bits.
  if (host::RetryOnEintr([&] { return fchown(fd, old.st_uid, old.st_gid); }) != 0 && errno != EPERM) {
    return false;
  }
  return host::RetryOnEintr([&] { return fchmod(fd, old.st_mode & 07777); }) == 0;
}

// real with a unique ending, "TELPROBE.INI.XXXXXX" as mkstemp makes them.
std::string UniqueNameBeside(const std::string& real) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Only uniqueness counts here (linkat refuses a name that is taken).
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long mixed =
        static_cast<unsigned long>(getpid()) * 2654435761u ^ static_cast<unsigned long>(now.tv_nsec);
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (i * 5));
  }
  std::string name = real + ".";
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// Puts what was written to fd on the disk; a failure is the save's.
bool Sync(int fd) { return host::RetryOnEintr([&] { return fsync(fd); }) == 0 || host::Noted(false); }

// The directory's entry for the renamed file reaches the disk too. A file
// system that cannot sync a directory (EINVAL) has nothing to sync.
bool SyncDirectory(const std::string& directory) {
  const int fd = host::OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return host::Noted(false);
  const bool synced =
      host::RetryOnEintr([&] { return fsync(fd); }) == 0 || errno == EINVAL || host::Noted(false);
  close(fd);
  return synced;
}

int RenameRetrying(const char* from, const char* to) {
  return host::RetryOnEintr([&] { return rename(from, to); });
}

// Gives the unnamed file a unique name beside real: through the descriptor
// (root and whoever may read any file) or through /proc.
bool NameUnnamed(const std::string& real, std::string& named) {
  char proc_path[64];
  snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", unnamed.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    named = UniqueNameBeside(real);
    int linked =
        host::RetryOnEintr([&] { return linkat(unnamed.fd, "", AT_FDCWD, named.c_str(), AT_EMPTY_PATH); });
    if (linked != 0 && errno != EEXIST) {
      linked = host::RetryOnEintr(
          [&] { return linkat(AT_FDCWD, proc_path, AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW); });
    }
    if (linked == 0) return true;
    if (errno != EEXIST) return host::Noted(false);
  }
  return host::Noted(false);
}

void ForgetUnnamed() {
  if (unnamed.fd >= 0) close(unnamed.fd);
  unnamed = UnnamedFile();
}

// The unnamed file for a save beside real, open for writing with a
// duplicate handle of its own; -1 with errno where the file system has no
// unnamed files, or where it could not be named later (no /proc).
int CreateUnnamed(const std::string& real) {
  const std::string directory = DirectoryOf(real);
  if (geteuid() != 0 && access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = host::OpenRetrying(directory.c_str(), O_TMPFILE | O_WRONLY, host::kNewFileMode);
  if (fd < 0) return -1;
  const int handle = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (handle < 0) {
    close(fd);
    return -1;
  }
  ForgetUnnamed();
  unnamed.fd = fd;
  unnamed.directory = directory;
  return handle;
}

// A file system without unnamed files says so in one of these ways (an
// old kernel takes O_TMPFILE for O_DIRECTORY and finds a directory).
bool LacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

namespace platform {

Handle CreateScratchFile(const ShortString& target, ShortString& scratch) {
  char to[host::kNameBufferSize];
  std::string real;
  if (!host::ToCName(target, to)) {
    errno = EINVAL;
    return host::Noted(kNoHandle);
  }
  bool existing = false;
  struct stat old;
  if (!FollowLinks(to, real)) return host::Noted(kNoHandle);
  if (!MayReplace(real, existing, old)) return kNoHandle;
  // The name the caller knows it by, and the scratch file's in the other
  // scheme: both fit a ShortString, or neither scheme could name it.
  std::string name = real + ".XXXXXX";
  if (name.size() > ShortString::kMaxLength) {
    errno = ENAMETOOLONG;
    return host::Noted(kNoHandle);
  }
  bool is_unnamed = true;
  int fd = CreateUnnamed(real);
  if (fd < 0 && LacksUnnamedFiles(errno)) {
    is_unnamed = false;
    // A unique name, created exclusively (mkstemp): nothing another user
    // planted in a shared directory is followed, and rival runs never meet.
    fd = host::RetryOnEintr([&] {
      name = real + ".XXXXXX";
      return mkostemp(name.data(), O_CLOEXEC);
    });
  }
  if (fd < 0) return host::Noted(kNoHandle);
  bool usable = TakeModeAndOwner(fd, existing, old);
  if (usable && fd > INT16_MAX) {
    errno = EMFILE;
    usable = false;
  }
  if (!usable) {
    host::Noted(0);
    if (is_unnamed) {
      ForgetUnnamed();
    } else {
      unlink(name.c_str());
    }
    close(fd);
    return kNoHandle;
  }
  if (is_unnamed) unnamed.name = name;
  scratch = ShortString(name.data(), name.size());
  return static_cast<Handle>(fd);
}

bool ReplaceFile(const ShortString& source, const ShortString& target) {
  char from[host::kNameBufferSize];
  char to[host::kNameBufferSize];
  std::string real;
  if (!host::ToCName(source, from) || !host::ToCName(target, to)) {
    errno = EINVAL;
    return host::Noted(false);
  }
  if (!FollowLinks(to, real)) return host::Noted(false);
  // rename() replaces at once: the file is either the old one or the new,
  // and the link that led to it stays a link.
  if (unnamed.fd >= 0 && unnamed.name == from) {
    std::string named;
    if (!Sync(unnamed.fd) || !NameUnnamed(real, named)) return false;
    if (RenameRetrying(named.c_str(), real.c_str()) != 0) {
      host::Noted(0);
      unlink(named.c_str());
      return false;
    }
    // Its name stays known until the directory is synced: a caller that
    // then deletes the scratch file must not unlink another of that name.
    close(unnamed.fd);
    unnamed.fd = -1;
    if (!SyncDirectory(unnamed.directory)) return false;
    ForgetUnnamed();
    return true;
  }
  const int fd = host::OpenRetrying(from, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return host::Noted(false);
  const bool synced = Sync(fd);
  close(fd);
  if (!synced) return false;
  return (RenameRetrying(from, real.c_str()) == 0 || host::Noted(false)) && SyncDirectory(DirectoryOf(real));
}

bool DeleteFile(const ShortString& name) {
  char path[host::kNameBufferSize];
  if (!host::ToCName(name, path)) return false;
  // An unnamed file goes with its last descriptor.
  if (!unnamed.name.empty() && unnamed.name == path) {
    ForgetUnnamed();
    return true;
  }
  return unlink(path) == 0;
}

}  // namespace platform
