// Private to the DOS platform: the one gateway to INT 21h, far-memory access
// through FS (the compiler needs DS = ES = SS at all times), and the few
// facts about our own segment that the start-up code establishes.
#pragma once

#include "support/types.h"

namespace dos {

// Registers passed to and returned from INT 21h. ds and es must be set;
// OwnSegment() is the program's own (code = data = stack = PSP).
struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t ds = 0;
  uint16_t es = 0;
  uint16_t flags = 0;  // out only
};

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

}  // namespace dos

// Loads the registers from regs, runs INT 21h and stores them back with the
// flags. DS, ES and the caller's stack are intact afterwards.
extern "C" __attribute__((regparm(1))) void DosCall(dos::Registers* regs);

namespace dos {

inline uint16_t OwnSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// Registers with ds = es = our segment and the function in ax.
inline Registers Call(uint16_t ax) {
  Registers r;
  r.ax = ax;
  r.ds = OwnSegment();
  r.es = r.ds;
  return r;
}

// Runs INT 21h; true when DOS reports success (carry clear).
inline bool Run(Registers& r) {
  DosCall(&r);
  return (r.flags & kCarryFlag) == 0;
}

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

// Set by the start-up code: the stack top DOS gave us (the heap ends below
// it) and the first free byte after .bss.
extern uint16_t StackTop;

// Start-up and end of the DOS platform's own handlers (INT 1Bh, INT 23h,
// INT 24h).
void InstallBreakHandlers();
void RestoreBreakHandlers();

// A Ctrl-Break recorded by INT 1Bh ends the program through Terminate with
// exit code 255; otherwise nothing.
void ActOnBreak();

// Heap set-up between the end of .bss and the stack reserve.
void HeapInit(uint16_t start, uint16_t end);

}  // namespace dos
