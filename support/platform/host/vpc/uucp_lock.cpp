// UUCP lock files of serial devices.
#include "support/platform/host/vpc/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/platform/host/retry.h"

namespace vpc {

namespace {

using host::RetryOnEintr;

constexpr const char* kLockDirectories[] = {"/run/lock", "/var/lock"};
constexpr const char kDevPrefix[] = "/dev/";
constexpr const char kPtsPrefix[] = "/dev/pts/";
constexpr const char kLockPrefix[] = "LCK..";
// A rival that removes a stale file at the same moment as we do makes the
// link fail once more; beyond that something is wrong with the directory.
constexpr int kLinkTries = 3;
constexpr mode_t kLockMode = 0644;  // readable by every program that checks it

// The owner's process id in a lock file: the HDB text (blanks, digits, LF)
// or the binary int of the older form; 0 when it is neither.
pid_t ReadOwner(int fd) {
  char text[32];
  const ssize_t n = RetryOnEintr([&] { return read(fd, text, sizeof text - 1); });
  if (n <= 0) return 0;
  if (n == static_cast<ssize_t>(sizeof(int)) && memchr(text, '\n', sizeof(int)) == nullptr) {
    int binary;
    memcpy(&binary, text, sizeof binary);
    if (binary > 0) return binary;
  }
  text[n] = '\0';
  const char* c = text;
  while (*c == ' ') ++c;
  long pid = 0;
  const char* digits = c;
  while (*c >= '0' && *c <= '9' && pid <= INT_MAX / 10) pid = pid * 10 + (*c++ - '0');
  if (c == digits || (*c != '\n' && *c != '\0') || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

enum class InDirectory { kTaken, kHeld, kUnusable };

// Our lock file written under a scratch name of this process's own, so
// that a reader never finds it half-written, then linked to its real name,
// which fails when the name exists: only one program can win it.
InDirectory TakeIn(const std::string& directory, const std::string& name, std::string& taken,
                   std::string& error, std::string& note) {
  const std::string lock = directory + "/" + name;
  const std::string scratch = directory + "/LTMP." + std::to_string(getpid());
  const auto unusable = [&](int why) {
    note = "no lock file in " + directory + " (" + strerror(why) + ")";
    return InDirectory::kUnusable;
  };
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = RetryOnEintr([&] {
      return open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockMode);
    });
    // Left by an earlier process of the same number, which is gone: ours.
    if (fd < 0 && errno == EEXIST) unlink(scratch.c_str());
  }
  if (fd < 0) return unusable(errno);
  char text[16];
  const int length = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  const bool written = RetryOnEintr([&] { return write(fd, text, static_cast<size_t>(length)); }) == length &&
                       fchmod(fd, kLockMode) == 0;
  const int write_error = errno;
  close(fd);
  if (!written) {
    unlink(scratch.c_str());
    return unusable(write_error);
  }
  InDirectory outcome = InDirectory::kUnusable;
  int link_error = EEXIST;
  for (int attempt = 0; attempt < kLinkTries; ++attempt) {
    if (link(scratch.c_str(), lock.c_str()) == 0) {
      taken = lock;
      outcome = InDirectory::kTaken;
      break;
    }
    link_error = errno;
    if (link_error != EEXIST) break;
    const int held = RetryOnEintr([&] { return open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (held < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: try again
      // A lock file we may not read is not one to ignore.
      error = "in use by another program (lock file " + lock + ")";
      outcome = InDirectory::kHeld;
      break;
    }
    const pid_t owner = ReadOwner(held);
    if (Alive(owner)) {
      close(held);
      error = "in use by process " + std::to_string(owner) + " (lock file " + lock + ")";
      outcome = InDirectory::kHeld;
      break;
    }
    // Stale: its process is gone. Removed only while the name still
    // holds the file just read, not one a rival has put there since.
    struct stat read_file, named_file;
    if (fstat(held, &read_file) == 0 && lstat(lock.c_str(), &named_file) == 0 &&
        SameFile(read_file, named_file) && unlink(lock.c_str()) != 0 && errno != ENOENT) {
      // Another user's, in a sticky directory: it stays, and so does the
      // name, which we cannot take.
      link_error = errno;
      close(held);
      unlink(scratch.c_str());
      note = "no lock file in " + directory + " (the stale " + lock + " cannot be removed: " +
             strerror(link_error) + ")";
      return InDirectory::kUnusable;
    }
    close(held);
  }
  unlink(scratch.c_str());
  if (outcome == InDirectory::kUnusable) return unusable(link_error);
  return outcome;
}

}  // namespace

std::string UucpLock::LockName(const std::string& resolved_path) {
  if (resolved_path.rfind(kDevPrefix, 0) != 0 || resolved_path.rfind(kPtsPrefix, 0) == 0) return "";
  std::string name = resolved_path.substr(sizeof kDevPrefix - 1);
  if (name.empty()) return "";
  for (char& c : name)
    if (c == '/') c = '_';
  return kLockPrefix + name;
}

UucpLock::Outcome UucpLock::Take(const std::string& path, std::string& error, std::string& note) {
  Release();
  note.clear();
  // /dev/modem and /dev/serial/by-id/... name the device they point at:
  // its lock is the one other programs look for.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return Outcome::kTaken;  // nothing there to lock
  const std::string name = LockName(resolved);
  if (name.empty()) return Outcome::kTaken;
  struct stat seen[kDirectories];
  for (int i = 0; i < kDirectories; ++i) {
    const std::string directory = kLockDirectories[i];
    struct stat& st = seen[i];
    const int found = stat(directory.c_str(), &st);
    if (found != 0 || !S_ISDIR(st.st_mode)) {
      // /var/lock is optional (often only a link to /run/lock).
      if (i == 0) {
        const int why = found != 0 ? errno : ENOTDIR;
        std::string missing = "no lock file in " + directory + " (" + strerror(why) + ")";
        note = note.empty() ? missing : note + "; " + missing;
      }
      seen[i].st_ino = 0;
      continue;
    }
    bool same = false;
    for (int j = 0; j < i; ++j) same = same || (seen[j].st_ino != 0 && SameFile(seen[j], st));
    if (same) continue;
    std::string here;
    switch (TakeIn(directory, name, taken_[i], error, here)) {
      case InDirectory::kTaken:
        break;
      case InDirectory::kHeld:
        Release();
        return Outcome::kHeld;
      case InDirectory::kUnusable:
        note = note.empty() ? here : note + "; " + here;
        break;
    }
  }
  return Outcome::kTaken;
}

void UucpLock::Release() {
  for (std::string& lock : taken_) {
    if (lock.empty()) continue;
    // Ours only while it holds our number: a program that took a lock we
    // lost keeps it.
    const int fd = RetryOnEintr([&] { return open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) {
      if (ReadOwner(fd) == getpid()) unlink(lock.c_str());
      close(fd);
    }
    lock.clear();
  }
}

}  // namespace vpc
