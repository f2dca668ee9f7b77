// wait_cost: what a wait on a silent modem costs the machine. Opens the
// UART driver on the virtual PC against a line that never answers, waits
// out a 5-second receive time-out, and prints the CPU time spent as a share
// of the wall time (the target: well under 1% of a core).
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "support/platform/host/host.h"
#include "support/platform/host/vpc/virtual_pc.h"

namespace {

constexpr uint16_t kFiveSecondsInTicks = 91;  // 18.2 ticks a second

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double CpuSeconds() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

UartPort g_port;

}  // namespace

int main() {
  host::StartVirtualPc();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    std::perror("wait_cost: socketpair");
    return 1;
  }
  host::AttachComLine(1, fds[0]);  // fds[1] stays open and silent
  if (!g_port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128)) {
    std::fprintf(stderr, "wait_cost: port did not initialise\n");
    return 1;
  }
  g_port.SetRxTimeout(kFiveSecondsInTicks);
  g_port.Open();

  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  ShortString line;
  g_port.ReadLine(line);
  const double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  g_port.Done();
  host::StopVirtualPc();

  const double share = 100.0 * cpu / wall;
  std::printf("wait_cost: silent-line wait of %.2f s wall used %.4f s CPU: %.3f%% of a core (%s 1%%)\n", wall,
              cpu, share, share < 1.0 ? "under" : "NOT under");
  return g_port.TimedOut ? 0 : 1;
}
