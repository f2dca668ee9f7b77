// INTLATER TICKS VECTOR: stays resident with a timer-tick hook that raises
// INT VECTOR once, TICKS ticks from now, so a test can reach
// a program in the middle of a wait: 1B, the BIOS's Ctrl-Break, which DOSBox
// running headless cannot type, or a serial IRQ's vector when no UART is
// there to raise it.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"
#include "support/strings.h"

extern "C" void TickHookEntry();
extern "C" volatile uint16_t TickHookCount;
extern "C" volatile uint32_t TickHookPrevious;
extern "C" volatile uint8_t TickHookVector;
extern "C" char __image_end[];

namespace {

constexpr uint8_t kUserTickVector = 0x1C;
constexpr uint16_t kKeepResident = 0x3100;
constexpr uint8_t kUsageError = 250;

}  // namespace

void ProgramMain() {
  ShortString tail;
  platform::CommandTail(tail);
  // Two blank-separated numbers: decimal, or "$" and hexadecimal digits.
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
  const int32_t ticks = ParseNumber(words[0]);
  bool ok = ConversionOk();
  const int32_t vector = ParseNumber(words[1]);
  ok = ok && ConversionOk() && count == 2;
  if (!ok || ticks < 1 || ticks > 0xFFFF || vector < 0 || vector > 0xFF) {
    static const char kUsage[] = "usage: INTLATER TICKS VECTOR (1..65535, 0..255 or $0..$FF)\r\n";
    platform::WriteFile(platform::kStdErrHandle, kUsage, sizeof kUsage - 1);
    platform::Terminate(kUsageError);
  }
  TickHookVector = static_cast<uint8_t>(vector);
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
