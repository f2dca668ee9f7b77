// Interrupt routing: the eight IRQs a serial port may use, their vectors and
// 8259A mask bits, the owner of each, and the stubs that call the owner's
// HandleInterrupt. At most one port owns an IRQ index at a time.
#pragma once

#include "support/hw/pic_regs.h"
#include "support/platform/platform.h"
#include "support/types.h"

class SerialPort;

constexpr uint8_t kIrqCount = 8;
// Indexes from here on belong to the slave controller.
constexpr uint8_t kFirstSlaveIndex = 4;

// The IRQ number of each index.
inline constexpr uint8_t IrqNumbers[kIrqCount] = {3, 4, 5, 7, 10, 11, 12, 15};

// Each 8259A serves eight IRQ lines; the slave's are IRQ 8-15.
constexpr uint8_t kIrqsPerController = 8;

constexpr uint8_t IrqVectorOf(uint8_t irq) {
  return irq < kIrqsPerController
             ? static_cast<uint8_t>(pic::MASTER_VECTOR_BASE + irq)
             : static_cast<uint8_t>(pic::SLAVE_VECTOR_BASE + irq - kIrqsPerController);
}
constexpr uint8_t IrqMaskOf(uint8_t irq) {
  return static_cast<uint8_t>(1u << (irq % kIrqsPerController));
}

// The interrupt vector of each index, as the BIOS programs the controllers.
inline constexpr uint8_t IrqVectors[kIrqCount] = {
    IrqVectorOf(IrqNumbers[0]), IrqVectorOf(IrqNumbers[1]), IrqVectorOf(IrqNumbers[2]),
    IrqVectorOf(IrqNumbers[3]), IrqVectorOf(IrqNumbers[4]), IrqVectorOf(IrqNumbers[5]),
    IrqVectorOf(IrqNumbers[6]), IrqVectorOf(IrqNumbers[7])};
// The bit of each index in its controller's mask register.
inline constexpr uint8_t IrqMasks[kIrqCount] = {
    IrqMaskOf(IrqNumbers[0]), IrqMaskOf(IrqNumbers[1]), IrqMaskOf(IrqNumbers[2]),
    IrqMaskOf(IrqNumbers[3]), IrqMaskOf(IrqNumbers[4]), IrqMaskOf(IrqNumbers[5]),
    IrqMaskOf(IrqNumbers[6]), IrqMaskOf(IrqNumbers[7])};

// The port that owns each index, or null. All null at program start.
extern SerialPort* IrqOwners[kIrqCount];
// The vector each index had before HookIrq installed its stub.
extern platform::CodeAddress SavedVectors[kIrqCount];

// IRQ 3, 4, 5, 7, 10, 11, 12, 15 -> index 0..7; any other number -> 0
// (IRQ 3), without complaint.
uint8_t IrqIndexOf(uint8_t irq);

// Makes port the owner of index and installs stub index as the IRQ's
// vector, keeping the previous vector. Returns false and changes nothing
// when the index already has an owner (or is not 0..7). The owner is set
// before the vector, so a stub that runs in between finds it.
bool HookIrq(uint8_t index, SerialPort* port);

// Frees index and puts the kept vector back; nothing when it has no owner.
// The owner is cleared before the vector is restored.
void UnhookIrq(uint8_t index);

// Clear / set the index's bit in its controller's mask register, leaving
// every other bit (the master's cascade bit included). The read-modify-write
// runs with interrupts disabled; both return with interrupts enabled,
// whatever the flag was before.
void UnmaskIrq(uint8_t index);
void MaskIrq(uint8_t index);

// Non-specific end-of-interrupt: to the slave and then the master for a
// slave index, to the master alone otherwise.
void SendEoiFor(uint8_t index);

// Every operation here ignores an index outside 0..7.
