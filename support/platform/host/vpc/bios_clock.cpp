// The BIOS tick count from the real clock.
#include "support/platform/host/vpc/bios_clock.h"

#include <time.h>

namespace vpc {

namespace {

constexpr unsigned __int128 kPitHz = 1193180;
constexpr unsigned __int128 kCountsPerTick = 65536;
constexpr unsigned __int128 kNsPerSecond = 1000000000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;

// The seconds since local midnight of one second of the real clock: the
// time zone is consulted once a second, not at every reading.
int64_t SecondsSinceMidnight(time_t second) {
  static time_t cached_second = -1;
  static int64_t cached_seconds = 0;
  if (second != cached_second) {
    tm local;
    localtime_r(&second, &local);
    cached_seconds = local.tm_hour * kSecondsPerHour + local.tm_min * kSecondsPerMinute + local.tm_sec;
    cached_second = second;
  }
  return cached_seconds;
}

}  // namespace

TickReading ReadBiosClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t seconds = SecondsSinceMidnight(now.tv_sec);
  const unsigned __int128 ns = static_cast<unsigned __int128>(seconds) * kNsPerSecond + now.tv_nsec;
  const unsigned __int128 ticks = ns * kPitHz / (kCountsPerTick * kNsPerSecond);
  // First nanosecond of the next tick, rounded up.
  const unsigned __int128 next = ((ticks + 1) * kCountsPerTick * kNsPerSecond + kPitHz - 1) / kPitHz;
  return TickReading{static_cast<uint32_t>(ticks), static_cast<int64_t>(next - ns)};
}

}  // namespace vpc
