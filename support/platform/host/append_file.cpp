// The error file on Linux: opened in append mode, and reached through a
// symbolic link only where the kernel's protected_symlinks rule would
// follow that link, whatever the sysctl says: in a world-writable sticky
// directory (/tmp) only a link of the user's own or of the directory's
// owner. Otherwise anyone on the machine could point /tmp/modem.log at a
// file of root's and have a root run append to it.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/platform/host/file_calls.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/platform.h"

namespace {

// A directory descriptor that closes itself, for the walk below.
class Directory {
 public:
  Directory() = default;
  ~Directory() { Reset(-1); }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  int Fd() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool OpenWalkStart(bool absolute, Directory& directory) {
  directory.Reset(host::OpenRetrying(absolute ? "/" : ".", O_PATH | O_DIRECTORY));
  return directory.Fd() >= 0;
}

// The kernel's rule: a link in a sticky, world-writable directory is
// followed only when the follower or the directory's owner owns it.
bool MayFollow(int directory, const struct stat& link) {
  struct stat dir;
  if (fstat(directory, &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

}  // namespace

namespace platform {

bool AppendCutsEndOfFileMark() { return false; }

Handle OpenAppendFile(const ShortString& name) {
  char path[host::kNameBufferSize];
  if (!host::ToCName(name, path) || path[0] == '\0') return kNoHandle;
  // Component by component, each opened without following a link, so the
  // rule is checked on every link met, and one swapped in after its check
  // is never followed.
  std::string rest = path;
  Directory directory;
  if (!OpenWalkStart(rest[0] == '/', directory)) return host::Noted(kNoHandle);
  for (int hops = 0; hops <= host::kMaxLinkHops;) {
    const size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) {
      errno = EISDIR;
      return host::Noted(kNoHandle);
    }
    const size_t end = rest.find('/', start);
    const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string after = end == std::string::npos ? std::string() : rest.substr(end);
    const bool last = after.find_first_not_of('/') == std::string::npos;
    struct stat st;
    if (fstatat(directory.Fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      if (!MayFollow(directory.Fd(), st)) {
        host::NoteFileFailure(host::kUntrustedLink);
        host::WriteReasonLine(path, host::FailureText(host::kUntrustedLink));
        return kNoHandle;
      }
      char link[PATH_MAX];
      const ssize_t n = readlinkat(directory.Fd(), part.c_str(), link, sizeof link);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return host::Noted(kNoHandle);
      rest = std::string(link, static_cast<size_t>(n)) + after;
      if (link[0] == '/' && !OpenWalkStart(true, directory)) return host::Noted(kNoHandle);
      ++hops;
      continue;
    }
    if (last) {
      // "name/" names a directory, which is no file to append to.
      if (!after.empty()) {
        errno = EISDIR;
        return host::Noted(kNoHandle);
      }
      const int fd = host::OpenAtRetrying(directory.Fd(), part.c_str(),
                                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, host::kNewFileMode);
      // A link put there since the look: walked again, rule and all.
      if (fd < 0 && errno == ELOOP) {
        ++hops;
        continue;
      }
      if (fd < 0) return host::Noted(kNoHandle);
      return host::AsHandle(fd);
    }
    const int next = host::OpenAtRetrying(directory.Fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0 && errno == ELOOP) {
      ++hops;
      continue;
    }
    if (next < 0) return host::Noted(kNoHandle);
    directory.Reset(next);
    rest = after;
  }
  errno = ELOOP;
  return host::Noted(kNoHandle);
}

}  // namespace platform
