// The names of UUCP lock files: what other programs look for.
#include "support/platform/host/vpc/uucp_lock.h"

#include <gtest/gtest.h>

namespace {

TEST(UucpLockName, IsThePathBelowDevWithSlashesAsUnderscores) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/ttyS1", "LCK..ttyS1"},
      {"/dev/usb/tts/0", "LCK..usb_tts_0"},
      // A pty, a device outside /dev, /dev itself: no lock file.
      {"/dev/pts/7", ""},
      {"/home/user/ttyUSB0", ""},
      {"/devices/ttyS0", ""},
      {"/dev/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vpc::UucpLock::LockName(c.path), c.name) << c.path;
}

}  // namespace
