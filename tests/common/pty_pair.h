// PtyPair: a fresh pseudo-terminal with both ends open, for the tests, the
// scripted modem and the benchmarks: master is the end they drive, slave
// the terminal device a program opens by its path. Both close with the
// object. Header-only, for programs that do not link GoogleTest.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string path;  // the slave's

  PtyPair() = default;
  ~PtyPair() { Close(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Opens a new pair: the master with O_RDWR | O_NOCTTY | master_flags, the
  // slave by its path, raw at once when raw is set (so that bytes sent
  // before a program sets its own modes are neither echoed nor translated).
  // False, errno set and nothing left open, when the system gives none.
  bool Open(bool raw = false, int master_flags = 0) {
    Close();
    master = posix_openpt(O_RDWR | O_NOCTTY | master_flags);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return Fail();
    const char* name = ptsname(master);
    if (name == nullptr) return Fail();
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) return Fail();
    termios modes;
    if (raw) {
      if (tcgetattr(slave, &modes) != 0) return Fail();
      cfmakeraw(&modes);
      if (tcsetattr(slave, TCSANOW, &modes) != 0) return Fail();
    }
    return true;
  }
  // The master, for the caller to own and close from now on.
  int TakeMaster() {
    const int fd = master;
    master = -1;
    return fd;
  }
  void Close() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    slave = master = -1;
  }

 private:
  bool Fail() {
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
};
