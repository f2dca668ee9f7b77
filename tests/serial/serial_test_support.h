// Shared by the serial tests: a clean machine per test, and the port double
// (whose hardware side counts its calls and can play an ideal transmitter).
#pragma once

#include <string>
#include <vector>

#include "serial/irq_routing.h"
#include "serial/serial_port.h"
#include "tests/common/fake_hw.h"
#include "tests/common/test_port.h"

using Lines = std::vector<std::string>;

// Power-on hardware and free routing tables, so no test sees another's port.
inline void ResetMachine() {
  fake_hw::Reset();
  for (uint8_t k = 0; k < kIrqCount; ++k) {
    IrqOwners[k] = nullptr;
    SavedVectors[k] = 0;
  }
}
