// Where the settings file lives on Linux when none is beside the program:
// the user's configuration directory (XDG base directories), else the
// system's for every user.
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/platform/host/host.h"
#include "support/platform/host/retry.h"
#include "support/platform/platform.h"

namespace platform {

namespace {

constexpr const char kProgramFolder[] = "telprobe";
constexpr const char kSystemDirectory[] = "/etc/telprobe/";
// As the base-directory convention asks of the directories it names.
constexpr mode_t kPrivateDirectoryMode = 0700;

// Where a user's configuration directories go: an absolute
// $XDG_CONFIG_HOME, else the home's .config (a relative value is ignored,
// as the convention says). Empty when the user has no home at all.
std::string ConfigHome() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    // A service or a job started without an environment still has a home.
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] == '\0') return std::string();
  std::string config = home;
  if (config.back() != '/') config += '/';
  return config + ".config";
}

// mkdir -p, each new directory private to the user.
bool MakeDirectories(const std::string& path) {
  for (size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const std::string part = path.substr(0, end);
    const int made = host::RetryOnEintr([&] { return mkdir(part.c_str(), kPrivateDirectoryMode); });
    if (made == 0 || errno == EEXIST) continue;
    host::NoteFileFailure(errno);
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  host::NoteFileFailure(ENOTDIR);
  return false;
}

}  // namespace

bool KeepsUserSettings() { return true; }

bool UserSettingsDirectory(ShortString& directory, bool create) {
  directory.Clear();
  const std::string base = ConfigHome();
  if (base.empty()) {
    host::NoteFileFailure(ENOENT);
    return false;
  }
  std::string path = base;
  if (path.back() != '/') path += '/';
  path += kProgramFolder;
  if (path.size() + 1 > ShortString::kMaxLength) {
    host::NoteFileFailure(ENAMETOOLONG);
    return false;
  }
  directory = ShortString(path.data(), path.size());
  directory.Append('/');
  return !create || MakeDirectories(path);
}

bool SystemSettingsDirectory(ShortString& directory) {
  directory = kSystemDirectory;
  return true;
}

}  // namespace platform
