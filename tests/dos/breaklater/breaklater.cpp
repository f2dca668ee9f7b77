// BRKLATER TICKS: stays resident with a timer-tick hook that raises INT 1Bh
// (the BIOS's Ctrl-Break) once, TICKS ticks from now, so a test can break a
// program in the middle of a wait; DOSBox running headless cannot deliver
// the key itself.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

extern "C" void TickHookEntry();
extern "C" volatile uint16_t TickHookCount;
extern "C" volatile uint32_t TickHookPrevious;
extern "C" char __image_end[];

namespace {

constexpr uint8_t kUserTickVector = 0x1C;
constexpr uint16_t kKeepResident = 0x3100;
constexpr uint8_t kUsageError = 250;

}  // namespace

void ProgramMain() {
  ShortString tail;
  platform::CommandTail(tail);
  uint32_t ticks = 0;
  bool digits = false;
  for (uint8_t i = 0; i < tail.Length(); ++i) {
    const char c = tail[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9' || ticks > 6553) {
      digits = false;
      break;
    }
    ticks = ticks * 10 + static_cast<uint32_t>(c - '0');
    digits = true;
  }
  if (!digits || ticks == 0 || ticks > 0xFFFF) {
    static const char kUsage[] = "usage: BRKLATER TICKS (1..65535)\r\n";
    platform::WriteFile(platform::kStdErrHandle, kUsage, sizeof kUsage - 1);
    platform::Terminate(kUsageError);
  }
  TickHookCount = static_cast<uint16_t>(ticks);
  TickHookPrevious = platform::GetInterruptVector(kUserTickVector);
  platform::SetInterruptVector(kUserTickVector, static_cast<platform::CodeAddress>(dos::OwnSegment()) << 16 |
                                                    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(TickHookEntry)));
  // DOS puts back INT 22h to 24h itself; our own INT 1Bh hook must go.
  dos::RestoreBreakHandlers();
  dos::Registers r = dos::Call(kKeepResident);
  r.dx = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__image_end) + 15) >> 4);
  for (;;) dos::Run(r);
}
