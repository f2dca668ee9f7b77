// The BIOS tick count from the real clock.
#include "support/platform/host/vpc/bios_clock.h"

#include <time.h>

#include "support/platform/platform.h"

namespace vpc {

namespace {

constexpr uint64_t kPitHz = 1193180;
constexpr uint64_t kCountsPerTick = 65536;
constexpr uint64_t kNsPerSecond = 1000000000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerDay = 86400;
// The count restarts after 1800AFh.
constexpr uint32_t kTicksPerDay = 0x1800B0;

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
  const int64_t ns_today = static_cast<int64_t>(seconds) * static_cast<int64_t>(kNsPerSecond) + now.tv_nsec;
  return TickReading{static_cast<uint32_t>(ticks), static_cast<int64_t>(ns_left),
                     kSecondsPerDay * static_cast<int64_t>(kNsPerSecond) - ns_today};
}

namespace {

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * static_cast<int64_t>(kNsPerSecond) + t.tv_nsec; }

// How far the coarse clock may lag the fine one: twice its resolution (it
// moves on at the kernel's tick); no coarse clock, no shortcut.
int64_t CoarseLagNs() {
  timespec res;
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return -1;
  return 2 * Ns(res);
}

}  // namespace

uint32_t CurrentBiosTicks() {
  static const int64_t lag = CoarseLagNs();
  static bool have = false;
  static uint32_t ticks = 0;
  static int64_t lasts_until = 0;  // coarse time before which the tick surely lasts
  timespec coarse;
  if (have && lag >= 0 && clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse) == 0 && Ns(coarse) < lasts_until)
    return ticks;
  // The monotonic time before the reading: the tick's end reckoned from it
  // comes early, never late.
  timespec before;
  const bool timed = clock_gettime(CLOCK_MONOTONIC, &before) == 0;
  const TickReading now = ReadBiosClock();
  ticks = now.ticks;
  have = timed;
  lasts_until = timed ? Ns(before) + now.ns_to_next - lag : 0;
  return ticks;
}

int64_t NsUntilTick(const TickReading& now, uint32_t tick) {
  if (tick <= now.ticks) return 0;
  // Whole ticks after the next one begins, in 128 bits (a day of ticks in
  // nanoseconds times the PIT rate passes 64); the boundaries are rounded
  // up, so one nanosecond more covers the rounding of both ends.
  const unsigned __int128 later = static_cast<unsigned __int128>(tick - now.ticks - 1) * kCountsPerTick * kNsPerSecond;
  return now.ns_to_next + static_cast<int64_t>((later + kPitHz - 1) / kPitHz) + 1;
}

int64_t IdleSleepNs(const TickReading& now, uint32_t wake_tick) {
  uint32_t target = wake_tick;
  // Past the day's last tick the wake tick lies beyond the restart; once the
  // count has restarted (it is small again: no wait lasts half a day) it
  // counts from the new day.
  if (wake_tick != platform::kNoWakeTick && wake_tick >= kTicksPerDay && now.ticks < kTicksPerDay / 2)
    target -= kTicksPerDay;
  if (target >= kTicksPerDay) return now.ns_to_midnight > 0 ? now.ns_to_midnight : 0;
  return NsUntilTick(now, target);
}

}  // namespace vpc
