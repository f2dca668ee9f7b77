// BUSY SPIN PERIOD: stays resident with a timer hook that, every PERIOD
// ticks, keeps the processor busy for SPIN ticks with interrupts enabled, as
// a slow resident program would: the program in the foreground is held off
// while its serial interrupts are still served, so its receive buffer fills.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"
#include "support/strings.h"

extern "C" void BusyEntry();
extern "C" volatile uint32_t BusyPrevious;
extern "C" volatile uint16_t BusyPeriod;
extern "C" volatile uint16_t BusyTicks;
extern "C" char __image_end[];

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr uint16_t kKeepResident = 0x3100;
constexpr uint8_t kUsageError = 250;

}  // namespace

void ProgramMain() {
  ShortString tail;
  platform::CommandTail(tail);
  ShortString words[2];
  uint8_t count = 0;
  for (uint8_t i = 0; i < tail.Length() && count <= 2; ++i) {
    if (tail[i] == ' ') continue;
    if (count == 2) {
      ++count;
      break;
    }
    while (i < tail.Length() && tail[i] != ' ') words[count].Append(tail[i++]);
    ++count;
  }
  const int32_t spin = ParseNumber(words[0]);
  bool ok = ConversionOk();
  const int32_t period = ParseNumber(words[1]);
  ok = ok && ConversionOk() && count == 2;
  // A spin as long as the period would leave the foreground no time at all.
  if (!ok || spin < 1 || period <= spin || period > 0xFFFF) {
    static const char kUsage[] = "usage: BUSY SPIN PERIOD (ticks, 1 <= SPIN < PERIOD)\r\n";
    platform::WriteFile(platform::kStdErrHandle, kUsage, sizeof kUsage - 1);
    platform::Terminate(kUsageError);
  }
  BusyTicks = static_cast<uint16_t>(spin);
  BusyPeriod = static_cast<uint16_t>(period);
  BusyPrevious = platform::GetInterruptVector(kTimerVector);
  platform::SetInterruptVector(kTimerVector, static_cast<platform::CodeAddress>(dos::OwnSegment()) << 16 |
                                                 static_cast<uint16_t>(reinterpret_cast<uintptr_t>(BusyEntry)));
  // DOS puts back INT 22h to 24h itself; our own INT 1Bh hook must go.
  dos::RestoreBreakHandlers();
  dos::Registers r = dos::Call(kKeepResident);
  r.dx = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__image_end) + 15) >> 4);
  for (;;) dos::Run(r);
}
