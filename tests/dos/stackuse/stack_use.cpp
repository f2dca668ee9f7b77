// Linked into a measuring build of TELPROBE.EXE only (scripts/dos-stack.sh):
// fills the stack reserve with a pattern before the program runs and, as the
// last exit procedure, writes the deepest point the stack reached (bytes
// below the stack top) as one line to STACK.TXT.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"
#include "support/strings.h"

namespace {

constexpr uint8_t kPattern = 0xA5;
// The reserve the heap leaves below the stack top (see process.cpp).
constexpr uint16_t kReserve = 8192;
// Bytes kept free of the pattern below the filling function's own frame.
constexpr uint16_t kMargin = 64;

platform::ExitProc kept_exit_proc = nullptr;

void ReportDeepestPoint() {
  platform::ExitSlot = kept_exit_proc;
  auto* low = reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(dos::StackTop - kReserve));
  uint16_t untouched = 0;
  while (untouched < kReserve && low[untouched] == kPattern) ++untouched;
  ShortString line = FormatDecimal(static_cast<int32_t>(kReserve - untouched), 0);
  line.Append("\r\n");
  platform::Handle file = platform::CreateFile(ShortString("STACK.TXT"));
  if (file == platform::kNoHandle) return;
  platform::WriteFile(file, line.Data(), line.Length());
  platform::CloseFile(file);
}

struct StackFill {
  StackFill() {
    volatile uint8_t here = 0;
    const auto top = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&here) - kMargin);
    auto* p = reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(dos::StackTop - kReserve));
    while (static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)) < top) *p++ = kPattern;
    kept_exit_proc = platform::ExitSlot;
    platform::ExitSlot = ReportDeepestPoint;
  }
};
StackFill stack_fill;

}  // namespace
