// The DOS platform's own start-up (heap, Ctrl-Break and critical-error
// handlers) and the end of the process.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"
#include "support/runtime_errors.h"

extern "C" char __image_end[];
extern "C" char __bss_end[];
extern "C" void Int23Entry();
extern "C" void Int24Entry();
extern "C" void Int1BEntry();
extern "C" volatile uint8_t BreakRequested;

namespace dos {

uint16_t StackTop = 0;

namespace {
constexpr uint8_t kCtrlBreakVector = 0x1B;
constexpr uint8_t kBreakVector = 0x23;
constexpr uint8_t kBreakExitCode = 255;
constexpr uint8_t kCriticalErrorVector = 0x24;
// Room for the deepest call chain (scripts/dos-stack.sh measures it under
// DOSBox: about 2.8 KiB for a command, for -W and for the usage) plus what
// DOS, the BIOS, interrupt handlers and resident programs push on our stack
// (tens of bytes measured, a resident program's handler more).
constexpr uint16_t kStackReserve = 8192;
// The heap's own rounding at both ends of its space.
constexpr uint16_t kHeapSlack = 8;
// What the run-time error report itself needs below the stack top.
constexpr uint16_t kReportStack = 1024;
constexpr uint16_t kEndProcess = 0x4C00;

platform::CodeAddress saved_ctrl_break = 0;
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

}  // namespace

void InstallBreakHandlers() {
  saved_ctrl_break = platform::GetInterruptVector(kCtrlBreakVector);
  saved_break = platform::GetInterruptVector(kBreakVector);
  saved_critical_error = platform::GetInterruptVector(kCriticalErrorVector);
  platform::SetInterruptVector(kCtrlBreakVector, Own(Int1BEntry));
  platform::SetInterruptVector(kBreakVector, Own(Int23Entry));
  platform::SetInterruptVector(kCriticalErrorVector, Own(Int24Entry));
  handlers_installed = true;
}

void RestoreBreakHandlers() {
  if (!handlers_installed) return;
  handlers_installed = false;
  platform::SetInterruptVector(kCtrlBreakVector, saved_ctrl_break);
  platform::SetInterruptVector(kBreakVector, saved_break);
  platform::SetInterruptVector(kCriticalErrorVector, saved_critical_error);
}

void ActOnBreak() {
  if (BreakRequested == 0) return;
  // The exit procedures may wait again; this break is acted on once.
  BreakRequested = 0;
  platform::Terminate(kBreakExitCode);
}

}  // namespace dos

// Called by the start-up code before .bss is cleared, so it may touch no
// storage: stack_top is the end of our memory block (at most where DOS left
// the stack). A block too small for storage, the heap a run allocates and
// the stack ends the program with run-time error 203, reported when there
// is room for the report: a block that fits storage but not the receive
// buffer would give a run that sends but never hears the answer.
extern "C" void DosCheckMemory(uint32_t stack_top) {
  const uint32_t top = static_cast<uint16_t>(stack_top);
  const uint32_t storage_end = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__bss_end));
  if (top >= storage_end + platform::ProgramHeapNeed + dos::kHeapSlack + dos::kStackReserve) return;
  const uint16_t image_end = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__image_end));
  if (top > image_end && top - image_end >= dos::kReportStack) platform::ReportRunTimeError(runtime::kHeapOverflow);
  dos::Exit(static_cast<uint8_t>(runtime::kHeapOverflow));
}

// Called by the start-up code after .bss is cleared, before the
// constructors: stack_top is the stack top DosCheckMemory accepted.
extern "C" void DosStartUp(uint32_t stack_top) {
  dos::StackTop = static_cast<uint16_t>(stack_top);
  uint16_t heap_start = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__bss_end));
  dos::HeapInit(heap_start, static_cast<uint16_t>(dos::StackTop - dos::kStackReserve));
  dos::InstallBreakHandlers();
}

namespace platform {

void EndProcess(uint8_t code) {
  dos::RestoreBreakHandlers();
  dos::Exit(code);
}

}  // namespace platform
