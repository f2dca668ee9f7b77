// The I/O port word write and the interrupt vector table on a real PC (the
// byte port accesses and the interrupt flag: port_access.h).
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

extern "C" const uint32_t IrqStubTable[8];

namespace platform {

namespace {
constexpr uint8_t kSetVector = 0x25;
constexpr uint8_t kGetVector = 0x35;
}  // namespace

void PortOutWord(uint16_t port, uint16_t value) {
  // Two byte writes, low first: the divisor latch is two 8-bit registers
  // and a word write is not guaranteed to reach them in that order.
  PortOut(port, static_cast<uint8_t>(value));
  PortOut(port + 1, static_cast<uint8_t>(value >> 8));
}

CodeAddress GetInterruptVector(uint8_t vector) {
  dos::Registers r = dos::Call(static_cast<uint16_t>(kGetVector << 8 | vector));
  dos::Run(r);
  return static_cast<CodeAddress>(r.es) << 16 | r.bx;
}

void SetInterruptVector(uint8_t vector, CodeAddress handler) {
  dos::Registers r = dos::Call(static_cast<uint16_t>(kSetVector << 8 | vector));
  r.ds = static_cast<uint16_t>(handler >> 16);
  r.dx = static_cast<uint16_t>(handler);
  dos::Run(r);
}

bool LineHungUp(uint16_t) { return false; }

bool SetLineRate(uint16_t, int32_t) { return false; }

CodeAddress IrqStubAddress(uint8_t index) {
  return static_cast<CodeAddress>(dos::OwnSegment()) << 16 | (IrqStubTable[index & 7] & 0xFFFF);
}

}  // namespace platform
