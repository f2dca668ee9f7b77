// Idle on DOS: a multitasker (Windows, OS/2, DOSEMU) gets our time slice
// back through INT 2Fh AX=1680h; on plain DOS the processor halts until the
// next interrupt (the timer at the latest, the UART or the keyboard sooner).
// A Ctrl-Break recorded meanwhile ends the program here. An interrupt that
// fills the receive buffer after the caller looked and before the halt is
// noticed at the next interrupt: at most one timer tick later.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

namespace platform {

namespace {
constexpr uint16_t kReleaseTimeSlice = 0x1680;
constexpr uint8_t kReleased = 0x00;
}  // namespace

void Idle(uint32_t /*wake_tick*/) {
  dos::ActOnBreak();
  uint16_t ax = kReleaseTimeSlice;
  asm volatile("int $0x2F" : "+a"(ax) : : "cc", "memory");
  // Interrupts must be on, or hlt never returns.
  if (static_cast<uint8_t>(ax) != kReleased) asm volatile("sti\n\thlt" : : : "memory");
  dos::ActOnBreak();
}

}  // namespace platform
