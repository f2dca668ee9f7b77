// 8259A programmable interrupt controllers of the PC/AT: a master at 20h/21h
// and a slave at A0h/A1h cascaded on the master's IRQ 2. Shared by the
// interrupt routing, the virtual 8259A and the tests.
#pragma once

#include "support/types.h"

namespace pic {

constexpr uint16_t MASTER_COMMAND = 0x20;  // ICW1, OCW2, OCW3; reads IRR/ISR
constexpr uint16_t MASTER_DATA = 0x21;     // ICW2-4; OCW1 the mask register (IMR)
constexpr uint16_t SLAVE_COMMAND = 0xA0;
constexpr uint16_t SLAVE_DATA = 0xA1;

// Command port writes: ICW1 when bit 4 is set, else OCW3 when bits 4-3 are
// 01, else OCW2.
constexpr uint8_t ICW1 = 0x10;          // marks an ICW1 write
constexpr uint8_t ICW1_ICW4 = 0x01;     // an ICW4 follows
constexpr uint8_t ICW1_SINGLE = 0x02;   // no cascade: no ICW3
constexpr uint8_t OCW_SELECT = 0x18;    // the bits that tell OCW2 from OCW3
constexpr uint8_t OCW3 = 0x08;          // marks an OCW3 write
constexpr uint8_t OCW3_RR = 0x02;       // read register command: RIS selects
constexpr uint8_t OCW3_RIS = 0x01;      // ISR (set) or IRR (clear) for reads
constexpr uint8_t OCW3_READ_IRR = 0x0A;
constexpr uint8_t OCW3_READ_ISR = 0x0B;
constexpr uint8_t OCW2_COMMAND = 0xE0;  // R, SL, EOI: the command in bits 7-5
constexpr uint8_t OCW2_LEVEL = 0x07;    // the level of a specific command
constexpr uint8_t EOI = 0x20;           // OCW2: non-specific end of interrupt
constexpr uint8_t SPECIFIC_EOI = 0x60;  // OCW2: specific EOI, level in bits 0-2
constexpr uint8_t ROTATE_EOI = 0xA0;    // OCW2: rotate on non-specific EOI
constexpr uint8_t ROTATE_SPECIFIC_EOI = 0xE0;

// Data port writes during initialisation.
constexpr uint8_t ICW2_VECTOR = 0xF8;   // vector base: bits 2-0 are the line's
constexpr uint8_t ICW4_AUTO_EOI = 0x02;

constexpr uint8_t CASCADE_IRQ = 2;  // the slave's input on the master

// The vector bases the PC BIOS programs.
constexpr uint8_t MASTER_VECTOR_BASE = 0x08;  // IRQ 0-7  -> INT 08h-0Fh
constexpr uint8_t SLAVE_VECTOR_BASE = 0x70;   // IRQ 8-15 -> INT 70h-77h

}  // namespace pic
