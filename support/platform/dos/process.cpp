// The DOS platform's own start-up (heap, Ctrl-Break and critical-error
// handlers) and the end of the process.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"
#include "support/runtime_errors.h"

extern "C" char __bss_end[];
extern "C" void Int23Entry();
extern "C" void Int24Entry();

namespace dos {

uint16_t StackTop = 0;

namespace {
constexpr uint8_t kBreakVector = 0x23;
constexpr uint8_t kCriticalErrorVector = 0x24;
// Room for the deepest call chain (several 256-byte strings on the stack)
// plus what DOS and the BIOS push on our stack.
constexpr uint16_t kStackReserve = 8192;
constexpr uint16_t kEndProcess = 0x4C00;
constexpr uint16_t kWriteHandle = 0x4000;

platform::CodeAddress saved_break = 0;
platform::CodeAddress saved_critical_error = 0;
bool handlers_installed = false;

platform::CodeAddress Own(void (*entry)()) {
  return static_cast<platform::CodeAddress>(OwnSegment()) << 16 |
         static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
}

TP_NORETURN void Exit(uint8_t code) {
  Registers r = Call(static_cast<uint16_t>(kEndProcess | code));
  for (;;) Run(r);
}

// Before the constructors have run: nothing but DOS itself may be used.
TP_NORETURN void RefuseToStart() {
  static const char kMessage[] = "Not enough memory\r\n";
  Registers r = Call(kWriteHandle);
  r.bx = platform::kStdErrHandle;
  r.cx = sizeof kMessage - 1;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kMessage));
  Run(r);
  Exit(static_cast<uint8_t>(runtime::kHeapOverflow));
}
}  // namespace

void InstallBreakHandlers() {
  saved_break = platform::GetInterruptVector(kBreakVector);
  saved_critical_error = platform::GetInterruptVector(kCriticalErrorVector);
  platform::SetInterruptVector(kBreakVector, Own(Int23Entry));
  platform::SetInterruptVector(kCriticalErrorVector, Own(Int24Entry));
  handlers_installed = true;
}

void RestoreBreakHandlers() {
  if (!handlers_installed) return;
  handlers_installed = false;
  platform::SetInterruptVector(kBreakVector, saved_break);
  platform::SetInterruptVector(kCriticalErrorVector, saved_critical_error);
}

}  // namespace dos

// Called by the start-up code after .bss is cleared, before the
// constructors: stack_top is where DOS left the stack.
extern "C" void DosStartUp(uint32_t stack_top) {
  dos::StackTop = static_cast<uint16_t>(stack_top);
  uint16_t heap_start = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__bss_end));
  if (dos::StackTop < dos::kStackReserve || dos::StackTop - dos::kStackReserve <= heap_start) dos::RefuseToStart();
  dos::HeapInit(heap_start, static_cast<uint16_t>(dos::StackTop - dos::kStackReserve));
  dos::InstallBreakHandlers();
}

namespace platform {

void EndProcess(uint8_t code) {
  dos::RestoreBreakHandlers();
  dos::Exit(code);
}

}  // namespace platform
