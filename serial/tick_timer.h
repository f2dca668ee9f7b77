// TickTimer: a wait measured in BIOS clock ticks (about 18.2 a second).
// A wait of 0 ticks has no time limit and ends only when Esc is pressed.
// A wait that spans the midnight restart of the tick count still ends after
// about its number of ticks.
#pragma once

#include "support/types.h"

struct TickTimer {
  int32_t Deadline = 0;  // tick count at which the wait ends; 0: no limit
  bool Running = false;  // the wait has not yet ended

  // Begins a wait of ticks (>= 0) ticks; 0 begins a wait without limit.
  void Start(int32_t ticks);
  // True once the wait has ended; stays true for this wait. Without a limit,
  // reads a waiting keystroke: Esc ends the wait, any other key is dropped.
  bool Expired();
  // After Expired said false: gives the processor back until the next
  // interrupt (platform::Idle), telling the platform the tick count this
  // wait ends at, or that it has no limit.
  void Idle() const;

  // The count at Start, to recognise the midnight restart.
  uint32_t StartCount = 0;
  // The count seen by the latest Expired, and the ticks that have passed
  // since Start, counted across any midnight restarts seen meanwhile.
  uint32_t LastCount = 0;
  uint32_t Elapsed = 0;
};

// The BIOS tick count runs 0 .. 1800AFh and restarts at 0 at midnight.
constexpr uint32_t kTicksPerDay = 0x1800B0;
