// The standard PC COM ports: the UART's base I/O address and the IRQ of
// COM1 to COM4. Shared by the settings' port defaults and the virtual PC.
#pragma once

#include "support/types.h"

namespace com {

constexpr uint8_t PORT_COUNT = 4;

struct Place {
  uint16_t base;
  uint8_t irq;
};

// Index: COM port number - 1.
constexpr Place PLACES[PORT_COUNT] = {
    {0x3F8, 4},  // COM1
    {0x2F8, 3},  // COM2
    {0x3E8, 4},  // COM3
    {0x2E8, 3},  // COM4
};

}  // namespace com
