// Exact tty speeds through termios2.
#include "support/platform/host/vpc/exact_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>

// The C library's <sys/ioctl.h> would bring its own termios along.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace vpc {

namespace {

struct RateCode {
  int32_t rate;
  unsigned code;
};
// The kernel's rate constants above what a UART's latch can say.
constexpr RateCode kRates[] = {
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

}  // namespace

bool SetExactSpeed(int fd, int32_t rate) {
  termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  unsigned code = BOTHER;
  for (const RateCode& r : kRates) {
    if (r.rate == rate) code = r.code;
  }
  // Input at the output's speed: the input bits are left zero.
  t.c_cflag = (t.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | code;
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(rate);
  int result;
  do {
    result = ioctl(fd, TCSETS2, &t);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  if (ExactSpeed(fd) == rate) return true;
  errno = EINVAL;
  return false;
}

int32_t ExactSpeed(int fd) {
  termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int32_t>(t.c_ospeed);
}

}  // namespace vpc
