// PROBE: exercises the DOS platform layer under DOSBox, one check a line
// ("ok NAME" or "FAIL NAME detail") on handle 1. With the argument REGS it
// dumps the 8259A and COM1 registers instead (so a test can see what a run
// left behind); with MEM it prints the size of its memory block; with BREAK it raises INT 23h as DOS does on Ctrl-C and ends
// through the Ctrl-Break handler.
#include "support/hw/pic_regs.h"
#include "support/hw/uart_regs.h"
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint8_t kFreeVector = 0x60;  // a user vector nothing else hooks here
constexpr uint8_t kCom1Index = 1;      // IRQ 4

int failures = 0;
// Nothing writes this, so it reads 0 only if start-up cleared .bss. Its address also serves
// CheckHeap and CheckStubs as a lower bound for the heap and for the stubs' stack.
uint32_t zeroed_at_start;  // in .bss
int constructed = 0;

// The constructor's only effect is to turn constructed from 0 into 42, which proves that static
// constructors ran before ProgramMain.
struct Constructed {
  Constructed() { constructed = 42; }
};
Constructed constructed_object;

void Print(const char* text) {
  ShortString s(text);
  platform::WriteFile(platform::kStdOutHandle, s.Data(), s.Length());
}
void Print(const ShortString& s) { platform::WriteFile(platform::kStdOutHandle, s.Data(), s.Length()); }

// The detail is printed only for a failed check and only when it is not empty. Each failure is
// counted, and ProgramMain turns the count into the exit code.
void Check(const char* name, bool ok, const ShortString& detail = ShortString()) {
  Print(ok ? "ok " : "FAIL ");
  Print(name);
  if (!ok && !detail.Empty()) {
    Print(" ");
    Print(detail);
  }
  Print("\r\n");
  if (!ok) ++failures;
}

ShortString Hex(uint32_t value) { return FormatHex(value, 0); }

// ---- interrupt stubs: RunIrqStub is ours here, the routing module's in
// the program.
volatile uint8_t stub_calls = 0;
// Starts at a value that is neither of the indexes used here (5 and 1), so a stub that never ran
// cannot pass for one that did.
volatile uint8_t stub_index = 0xFF;
volatile uint32_t stub_stack = 0;
volatile uint16_t stub_ds = 0;
// Set only during the COM1 part of CheckStubs. It keeps the software interrupt, which the 8259A
// knows nothing about, from touching the UART or sending an EOI.
volatile bool uart_irq = false;
// Starts true, the failing value, so the check on it passes only if RunIrqStub really ran and
// found the flag clear.
volatile bool stub_flag_set = true;

}  // namespace

// Records what a handler sees (DS, stack, index, interrupt flag) in volatile variables for
// CheckStubs to judge afterwards. It prints nothing itself, since it runs in interrupt context.
void RunIrqStub(uint8_t index) {
  uint16_t ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  stub_ds = ds;
  // Only the address of this local matters: it shows which stack the handler is running on.
  uint8_t local = 0;
  stub_stack = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local));
  stub_index = index;
  stub_calls = stub_calls + 1;
  // As every handler's last step; the flag must stay clear until the iret.
  platform::EnableInterrupts();
  uint32_t flags;
  // Bit 9 of the flags (200h) is the interrupt flag. It is read after EnableInterrupts, so a set
  // bit would mean that call had let interrupts in before the stub was done.
  asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
  stub_flag_set = (flags & 0x200) != 0;
  if (index == kCom1Index && uart_irq) {
    (void)platform::PortIn(kCom1 + uart::IIR);
    // The UART's request is withdrawn before the EOI, so IRQ 4 is not raised again for the same
    // empty transmitter.
    platform::PortOut(kCom1 + uart::IER, 0);
    platform::PortOut(pic::MASTER_COMMAND, pic::EOI);
  }
}

namespace {

void CheckStartUp() {
  Check("bss zeroed and constructors run", zeroed_at_start == 0 && constructed == 42);
  uint32_t esp;
  // Stack data is addressed through the full 32-bit ESP while the segment is 64 KB, so anything
  // left in the upper half would put those accesses beyond the limit.
  asm volatile("movl %%esp, %0" : "=r"(esp));
  Check("esp high half zero", (esp >> 16) == 0, Hex(esp));
  uint16_t ss, es, ds, cs;
  asm volatile("movw %%ss, %0\n\tmovw %%es, %1\n\tmovw %%ds, %2\n\tmovw %%cs, %3"
               : "=r"(ss), "=r"(es), "=r"(ds), "=r"(cs));
  // Pointers here are plain offsets without a segment, so the same offset has to mean the same
  // byte through every one of these registers.
  Check("cs = ds = es = ss", ss == cs && es == cs && ds == cs);
  // The operands are volatile so that the multiplication happens at run time. 1.5 * 3.0 * 2.0 is
  // exactly 9, so truncation to int loses nothing.
  volatile double a = 1.5;
  volatile double b = 3.0;
  Check("x87 arithmetic", static_cast<int>(a * b * 2.0) == 9);
}

void CheckProgram() {
  ShortString tail;
  platform::CommandTail(tail);
  ShortString shown("[");
  shown.Append(tail);
  shown.Append("]");
  // Passes only when the probe is started with exactly this tail: the leading blank, the quotes,
  // the two blanks inside them and the tab must all arrive unchanged.
  Check("command tail", tail == " SELF \"a  b\"\tc", shown);
  ShortString path;
  platform::ProgramPath(path);
  Check("program path", path == "C:\\PROBE.COM", path);
  ShortString canonical;
  // A bare lower-case name must come back in upper case with drive and directory, which also
  // requires the current directory to be the root of C:.
  Check("true name", platform::TrueName(ShortString("probe.com"), canonical) && canonical == "C:\\PROBE.COM",
        canonical);
}

void CheckMemory() {
  char buffer[16] = "abcdefghij";
  // The destination overlaps the end of the source, so the copy must run from the top down; an
  // ascending byte copy would give "ababababij".
  __builtin_memmove(buffer + 2, buffer, 6);
  Check("memmove overlapping upwards", ShortString(buffer, 10) == "ababcdefij");
  // The opposite overlap: the copy must now ascend, as a descending byte copy would give
  // "efefefefij".
  __builtin_memmove(buffer, buffer + 2, 6);
  Check("memmove overlapping downwards", ShortString(buffer, 10) == "abcdefefij");
  __builtin_memset(buffer, 'z', 3);
  Check("memset and memcmp", __builtin_memcmp(buffer, "zzzd", 4) == 0 && __builtin_memcmp(buffer, "zzze", 4) < 0);
}

int heap_error_calls = 0;
// Counts its calls so that CheckHeap can tell that exhaustion asked exactly once. After the answer
// 1 the failed allocation is expected to give null.
int ReturnNull(uint16_t) {
  ++heap_error_calls;
  return 1;
}

void CheckHeap() {
  runtime::HeapError = ReturnNull;
  void* a = platform::Allocate(1000);
  // A size of 3 between two large blocks shows whether odd sizes are rounded without letting the
  // neighbours overlap.
  void* b = platform::Allocate(3);
  void* c = platform::Allocate(1000);
  Check("allocate", a != nullptr && b != nullptr && c != nullptr && a != b && b != c);
  uintptr_t bss_end = reinterpret_cast<uintptr_t>(&zeroed_at_start);
  Check("heap above .bss, below the stack",
        reinterpret_cast<uintptr_t>(a) > bss_end && reinterpret_cast<uintptr_t>(c) + 1000 < dos::StackTop);
  __builtin_memset(a, 0x55, 1000);
  __builtin_memset(b, 0x66, 3);
  __builtin_memset(c, 0x77, 1000);
  const uint8_t* bb = static_cast<const uint8_t*>(b);
  Check("blocks do not overlap",
        bb[0] == 0x66 && bb[2] == 0x66 && static_cast<uint8_t*>(a)[999] == 0x55);
  // Released out of order, the three must merge with the rest again.
  platform::Release(b, 3);
  platform::Release(a, 1000);
  platform::Release(c, 1000);

  uint32_t total = 0;
  void* blocks[64];
  int count = 0;
  // Takes 1 KB blocks until the heap refuses. 64 of them would fill a whole 64 KB segment, so
  // reaching that count is itself a failure.
  while (count < 64) {
    void* p = runtime::Allocate(1024);
    if (p == nullptr) break;
    blocks[count++] = p;
    total += 1024;
  }
  Check("exhaustion asks HeapError and gives null", heap_error_calls == 1 && count < 64 && total >= 16384,
        FormatDecimal(total, 0));
  // Every second block goes first, which leaves isolated holes; the second loop then frees the
  // blocks between them, and each must join its free neighbours.
  for (int i = 0; i < count; i += 2) platform::Release(blocks[i], 1024);
  for (int i = 1; i < count; i += 2) platform::Release(blocks[i], 1024);
  // With at most 63 blocks the total is 63 * 1024 = 64512, which still fits in the 16-bit size.
  // One block that large is available only if all the pieces have merged.
  void* whole = platform::Allocate(static_cast<uint16_t>(total));
  Check("released blocks merge", whole != nullptr && whole == blocks[0]);
  platform::Release(whole, static_cast<uint16_t>(total));
  platform::Release(nullptr, 10);
  runtime::HeapError = nullptr;
}

void CheckFiles() {
  using namespace platform;
  // Clears leftovers of an earlier run. The results are ignored because the files normally do not
  // exist.
  DeleteFile(ShortString("T1.TMP"));
  DeleteFile(ShortString("T2.TMP"));
  Handle h = CreateFile(ShortString("T1.TMP"));
  Check("create", h != kNoHandle);
  Check("write", WriteFile(h, "abcdef", 6) == 6 && WriteFile(h, "x", 0) == 0);
  Check("seek from start", SeekFile(h, 2, SeekFrom::kStart) == 2);
  // Truncation cuts at the current position, 2, so "abcdef" becomes "ab". The content check after
  // the replacement depends on this.
  Check("truncate", TruncateFile(h) && SeekFile(h, 0, SeekFrom::kEnd) == 2);
  Check("file is no device", !IsDevice(h));
  Check("close", CloseFile(h));
  Check("console is a device", IsDevice(0));
  Check("open missing", OpenFile(ShortString("NONE.TMP"), Access::kRead) == kNoHandle);
  Handle t2 = CreateFile(ShortString("T2.TMP"));
  // One byte longer than the "ab" that replaces it, so any remainder of the old file would show in
  // the length read back.
  WriteFile(t2, "old", 3);
  CloseFile(t2);
  Check("replace existing", ReplaceFile(ShortString("T1.TMP"), ShortString("t2.tmp")));
  Check("source gone", OpenFile(ShortString("T1.TMP"), Access::kRead) == kNoHandle);
  h = OpenFile(ShortString("T2.TMP"), Access::kRead);
  char text[8] = {};
  int32_t got = ReadFile(h, text, sizeof text);
  Check("replaced content", got == 2 && text[0] == 'a' && text[1] == 'b' && ReadFile(h, text, 8) == 0);
  // The reads left the position at the end, 2, so one back from there is 1, and two back from the
  // end is 0.
  Check("seek from current and end", SeekFile(h, -1, SeekFrom::kCurrent) == 1 && SeekFile(h, -2, SeekFrom::kEnd) == 0);
  CloseFile(h);
  Check("read on a closed handle fails", ReadFile(h, text, 1) == -1 && !CloseFile(h));
  Check("replace missing source fails, target kept",
        !ReplaceFile(ShortString("NONE.TMP"), ShortString("NONE2.TMP")));
  Check("delete", DeleteFile(ShortString("T2.TMP")) && !DeleteFile(ShortString("T2.TMP")));
}

void CheckBios() {
  uint32_t first = platform::BiosTickCount();
  uint32_t now = first;
  // Bounds the wait, so a timer that never ticks gives a failed check instead of a hang.
  uint32_t spins = 0;
  while (now == first && ++spins < 100000000) now = platform::BiosTickCount();
  Check("tick count advances", now == first + 1, Hex(now - first));
  Check("keyboard buffer empty", platform::KeyBufferHead() == platform::KeyBufferTail() &&
                                     !platform::ConsoleKeyAvailable());
  Check("enhanced keyboard", platform::EnhancedKeyboardFlag());
  uint8_t start, end;
  platform::GetCursorShape(start, end);
  // Bit 5 of the start line switches the cursor off. The original shape is put back before the
  // result is printed.
  platform::SetCursorShape(static_cast<uint8_t>(start | 0x20), end);
  uint8_t hidden_start, hidden_end;
  platform::GetCursorShape(hidden_start, hidden_end);
  platform::SetCursorShape(start, end);
  Check("cursor shape", hidden_start == (start | 0x20) && hidden_end == end);
}

void CheckConsole() {
  // DOS function 3300h returns the state of Ctrl-Break checking in DL. The value from before
  // ConsoleInit is what the exit procedure must bring back.
  dos::Registers r = dos::Call(0x3300);
  dos::Run(r);
  uint8_t before = static_cast<uint8_t>(r.dx);
  platform::ConsoleInit();
  r = dos::Call(0x3300);
  dos::Run(r);
  Check("Ctrl-Break check off", static_cast<uint8_t>(r.dx) == 0);
  Check("text attribute", platform::ConsoleTextAttribute() != 0);
  // The procedure is taken out of the slot and run by hand. The slot must still be null
  // afterwards, so it is not left registered for the real end of the program.
  platform::ExitProc restore = platform::ExitSlot;
  platform::ExitSlot = nullptr;
  restore();
  r = dos::Call(0x3300);
  dos::Run(r);
  Check("Ctrl-Break check restored by the exit procedure",
        static_cast<uint8_t>(r.dx) == before && platform::ExitSlot == nullptr);
}

void CheckStubs() {
  using namespace platform;
  CodeAddress before = GetInterruptVector(kFreeVector);
  SetInterruptVector(kFreeVector, IrqStubAddress(5));
  Check("vector set", GetInterruptVector(kFreeVector) == IrqStubAddress(5) &&
                          IrqStubAddress(5) >> 16 == dos::OwnSegment());
  uint32_t my_stack;
  asm volatile("movl %%esp, %0" : "=r"(my_stack));
  // Enter with DS pointing elsewhere, as when the interrupt comes while the
  // BIOS runs; every register must come back.
  uint32_t ebx = 0x12345678, esi = 0x9ABCDEF0, edi = 0x0F1E2D3C;
  // Segment registers take no immediate value, hence the detour through AX. The caller's DS and ES
  // wait on the stack across the interrupt, because the compiled code after it relies on them.
  asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%ds\n\tmovw %%ax, %%es\n\t"
               "int $0x60\n\tpopw %%es\n\tpopw %%ds"
               : "+b"(ebx), "+S"(esi), "+D"(edi)
               :
               : "eax", "memory");
  Check("stub calls RunIrqStub with its index", stub_calls == 1 && stub_index == 5);
  Check("stub loads our DS", stub_ds == dos::OwnSegment());
  // The private stack must lie above .bss and more than 4096 bytes below the interrupted stack
  // pointer.
  Check("stub runs on its private stack",
        stub_stack > reinterpret_cast<uintptr_t>(&zeroed_at_start) && stub_stack < my_stack - 4096, Hex(stub_stack));
  Check("interrupts stay disabled in a handler until its end", !stub_flag_set);
  // The patterns have bits in both halves, so a stub that kept only the 16-bit registers could be
  // caught.
  Check("stub keeps registers", ebx == 0x12345678 && esi == 0x9ABCDEF0 && edi == 0x0F1E2D3C);
  SetInterruptVector(kFreeVector, before);
  Check("vector restored", GetInterruptVector(kFreeVector) == before);

  // A real hardware interrupt: COM1's transmitter-empty interrupt on IRQ 4.
  CodeAddress saved = GetInterruptVector(0x0C);
  // Back to 0 after the software interrupt, because the wait below ends on the first nonzero
  // count.
  stub_calls = 0;
  uart_irq = true;
  SetInterruptVector(0x0C, IrqStubAddress(kCom1Index));
  // Interrupts stay off until mask, OUT2 and IER are all set, so the interrupt cannot arrive
  // half-way through the setup.
  DisableInterrupts();
  uint8_t mask = PortIn(pic::MASTER_DATA);
  // Clearing bit 4 unmasks IRQ 4 and leaves the other lines alone; a mask of B8h becomes A8h. The
  // old mask is written back at the end.
  PortOut(pic::MASTER_DATA, static_cast<uint8_t>(mask & ~0x10));
  // On a PC, OUT2 gates the UART's interrupt line to the 8259A; without it the request would never
  // get there.
  PortOut(kCom1 + uart::MCR, uart::MCR_OUT2);
  // The transmitter is idle, so enabling this interrupt raises it at once and no byte has to be
  // sent.
  PortOut(kCom1 + uart::IER, uart::IER_THRI);
  EnableInterrupts();
  uint32_t start = BiosTickCount();
  // Gives up after 18 ticks, about one second.
  while (stub_calls == 0 && BiosTickCount() - start < 18) {
  }
  // The UART is silenced here as well, because after a timeout the handler has not done it. That
  // comes before the vector is put back, so no late interrupt reaches the old handler.
  DisableInterrupts();
  PortOut(kCom1 + uart::IER, 0);
  PortOut(kCom1 + uart::MCR, 0);
  PortOut(pic::MASTER_DATA, mask);
  EnableInterrupts();
  SetInterruptVector(0x0C, saved);
  uart_irq = false;
  Check("hardware interrupt reaches the stub", stub_calls >= 1 && stub_index == kCom1Index);
}

void DumpRegisters() {
  using namespace platform;
  struct Field {
    const char* name;
    uint16_t port;
  };
  // Some of these reads have side effects: LSR drops its error bits, MSR its change bits, and IIR
  // a pending transmitter-empty interrupt. Each is therefore read just once. With bit 7 of LCR
  // set, the IER value is the divisor's high byte.
  static const Field kUart[] = {{" COM1 IER=", uart::IER}, {" LCR=", uart::LCR}, {" MCR=", uart::MCR},
                                {" LSR=", uart::LSR},      {" MSR=", uart::MSR}, {" IIR=", uart::IIR}};
  ShortString line("PIC IMR=");
  line.Append(Hex(PortIn(pic::MASTER_DATA)));
  PortOut(pic::MASTER_COMMAND, 0x0A);  // OCW3: read IRR
  line.Append(" IRR=");
  line.Append(Hex(PortIn(pic::MASTER_COMMAND)));
  // The selection holds until the next OCW3, so the command port goes on answering with the ISR
  // after the dump.
  PortOut(pic::MASTER_COMMAND, 0x0B);  // OCW3: read ISR
  line.Append(" ISR=");
  line.Append(Hex(PortIn(pic::MASTER_COMMAND)));
  for (const Field& f : kUart) {
    line.Append(f.name);
    line.Append(Hex(PortIn(static_cast<uint16_t>(kCom1 + f.port))));
  }
  line.Append(" INT0C=");
  line.Append(Hex(GetInterruptVector(0x0C)));
  // The Ctrl-Break vector as it is outside this probe, whose own hook goes.
  dos::RestoreBreakHandlers();
  line.Append(" INT1B=");
  line.Append(Hex(GetInterruptVector(0x1B)));
  line.Append("\r\n");
  Print(line);
}

}  // namespace

void ProgramMain() {
  ShortString tail;
  platform::CommandTail(tail);
  // The tail keeps the blank that follows the program name, so the words are compared with it.
  // Only the beginning has to match.
  if (tail.StartsWith(" REGS")) {
    DumpRegisters();
    platform::Terminate(0);
  }
  if (tail.StartsWith(" MEM")) {
    // The memory block DOS gave us, in bytes (the stack top start-up took
    // from it, at most FFFCh).
    ShortString line("BLOCK=");
    line.Append(FormatDecimal(dos::StackTop, 0));
    line.Append("\r\n");
    Print(line);
    platform::Terminate(0);
  }
  if (tail.StartsWith(" BREAK")) {
    platform::ConsoleInit();
    Print("raising INT 23h\r\n");
    // Expected not to return: the lines after it run only if the handler failed to end the
    // program, and exit code 1 reports that.
    asm volatile("int $0x23");
    Print("FAIL still running after INT 23h\r\n");
    platform::Terminate(1);
  }
  CheckStartUp();
  CheckProgram();
  CheckMemory();
  CheckHeap();
  CheckFiles();
  CheckBios();
  CheckConsole();
  CheckStubs();
  uint8_t al;
  // AL goes in as 0, so the 3 (DOS's code for "fail the call") can only come from the INT 24h
  // handler.
  asm volatile("movb $0, %%al\n\tint $0x24" : "=a"(al));
  Check("critical error answered fail", al == 3);
  Print(failures == 0 ? "all ok\r\n" : "some checks failed\r\n");
  platform::Terminate(failures == 0 ? 0 : 1);
}
