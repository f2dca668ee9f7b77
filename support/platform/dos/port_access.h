// The port and interrupt-flag operations of platform.h on a real PC, one
// instruction each, expanded in place. Included by platform.h in the DOS
// build only.
#pragma once

// Interrupt stubs running (irq_stubs.S).
extern "C" volatile uint8_t IrqDepth;

namespace platform {

inline uint8_t PortIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void PortOut(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

inline void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
// Inside an interrupt handler the flag stays clear until the stub's iret:
// a request the handler leaves pending after its end-of-interrupt (a line
// that never pauses) would otherwise run a second handler inside the
// first, and a third inside that, until the private stack overflows.
inline void EnableInterrupts() {
  if (IrqDepth == 0) asm volatile("sti" : : : "memory");
}

}  // namespace platform
