// Interrupt routing: hooking port objects onto IRQ vectors, masking at the
// 8259As, end-of-interrupt, and the body of the interrupt stubs.
#include "serial/irq_routing.h"

#include "serial/serial_port.h"

SerialPort* IrqOwners[kIrqCount] = {};
platform::CodeAddress SavedVectors[kIrqCount] = {};

namespace {

bool OnSlave(uint8_t index) { return index >= kFirstSlaveIndex; }

uint16_t MaskRegisterOf(uint8_t index) { return OnSlave(index) ? pic::SLAVE_DATA : pic::MASTER_DATA; }

void SetMaskBit(uint8_t index, bool masked) {
  if (index >= kIrqCount) return;
  const uint16_t reg = MaskRegisterOf(index);
  // The BIOS and other drivers change the same register from their own
  // interrupt handlers.
  platform::DisableInterrupts();
  const uint8_t mask = platform::PortIn(reg);
  platform::PortOut(reg, masked ? static_cast<uint8_t>(mask | IrqMasks[index])
                                : static_cast<uint8_t>(mask & ~IrqMasks[index]));
  platform::EnableInterrupts();
}

}  // namespace

uint8_t IrqIndexOf(uint8_t irq) {
  for (uint8_t index = 0; index < kIrqCount; ++index) {
    if (IrqNumbers[index] == irq) return index;
  }
  return 0;
}

bool HookIrq(uint8_t index, SerialPort* port) {
  if (index >= kIrqCount || IrqOwners[index] != nullptr) return false;
  IrqOwners[index] = port;
  SavedVectors[index] = platform::GetInterruptVector(IrqVectors[index]);
  platform::SetInterruptVector(IrqVectors[index], platform::IrqStubAddress(index));
  return true;
}

void UnhookIrq(uint8_t index) {
  if (index >= kIrqCount || IrqOwners[index] == nullptr) return;
  IrqOwners[index] = nullptr;
  platform::SetInterruptVector(IrqVectors[index], SavedVectors[index]);
}

void UnmaskIrq(uint8_t index) { SetMaskBit(index, false); }

void MaskIrq(uint8_t index) { SetMaskBit(index, true); }

void SendEoiFor(uint8_t index) {
  if (index >= kIrqCount) return;
  // The slave's interrupt also holds the master's cascade input in service.
  if (OnSlave(index)) platform::PortOut(pic::SLAVE_COMMAND, pic::EOI);
  platform::PortOut(pic::MASTER_COMMAND, pic::EOI);
}

void RunIrqStub(uint8_t index) {
  if (index >= kIrqCount) return;
  // UnhookIrq clears the owner before it restores the vector: a late
  // interrupt finds none and is dropped.
  SerialPort* const owner = IrqOwners[index];
  if (owner != nullptr) owner->HandleInterrupt();
}
