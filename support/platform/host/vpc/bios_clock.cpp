// The BIOS tick count from the real clock.
#include "support/platform/host/vpc/bios_clock.h"

#include <time.h>

namespace vpc {

namespace {

constexpr uint64_t kPitHz = 1193180;
constexpr uint64_t kCountsPerTick = 65536;
constexpr uint64_t kNsPerSecond = 1000000000;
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

// In 64 bits, exactly: the PIT counts since midnight are the whole seconds'
// plus the nanoseconds' (their fraction r below one count cannot carry a
// tick over), and the time to the next tick is what is left of it.
TickReading ReadBiosClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t seconds = static_cast<uint64_t>(SecondsSinceMidnight(now.tv_sec));
  const uint64_t scaled_ns = static_cast<uint64_t>(now.tv_nsec) * kPitHz;  // counts x 1e9
  const uint64_t counts = seconds * kPitHz + scaled_ns / kNsPerSecond;
  const uint64_t r = scaled_ns % kNsPerSecond;
  const uint64_t ticks = counts / kCountsPerTick;
  const uint64_t counts_left = (ticks + 1) * kCountsPerTick - counts;  // 1 .. 65536
  // Rounded up: the first nanosecond of the next tick.
  const uint64_t ns_left = (counts_left * kNsPerSecond - r + kPitHz - 1) / kPitHz;
  return TickReading{static_cast<uint32_t>(ticks), static_cast<int64_t>(ns_left)};
}

}  // namespace vpc
