// The UUCP lock file of a serial device, as terminal and dial-out programs
// check it: LCK..<name> in /run/lock (and in /var/lock when that is another
// directory), where <name> is the device's path below /dev with '/' written
// as '_', holding the owner's process id in the HDB form (ten characters,
// right-aligned, then LF).
#pragma once

#include <string>

namespace vpc {

class UucpLock {
 public:
  enum class Outcome {
    kTaken,    // the lock file is ours (or the device takes none)
    kHeld,     // a live process holds it: error says which
  };

  UucpLock() = default;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  ~UucpLock() { Release(); }

  // Takes the lock of the device at path (symbolic links resolved): a
  // device outside /dev or a pty below /dev/pts takes none. A lock file of
  // a process that is gone is replaced. kHeld, with "in use by process N
  // (lock file PATH)" in error, when a live one holds it; nothing is left
  // taken then. A lock directory that is missing or that we may not write
  // is done without, and note says so ("" when there is nothing to say).
  Outcome Take(const std::string& path, std::string& error, std::string& note);
  // Removes the lock files this object made, when they are still ours.
  void Release();

  // The lock file's name for a device path below /dev ("/dev/ttyUSB0":
  // "LCK..ttyUSB0"); "" for a path that takes none.
  static std::string LockName(const std::string& resolved_path);

 private:
  static constexpr int kDirectories = 2;
  std::string taken_[kDirectories];  // the paths of our lock files
};

}  // namespace vpc
