// Shared by the serial tests: a clean machine per test, and a port whose
// hardware side only counts its calls (and can play an ideal transmitter).
#pragma once

#include <string>
#include <vector>

#include "serial/irq_routing.h"
#include "serial/serial_port.h"
#include "tests/common/fake_hw.h"

using Lines = std::vector<std::string>;

// Power-on hardware and free routing tables, so no test sees another's port.
inline void ResetMachine() {
  fake_hw::Reset();
  for (uint8_t k = 0; k < kIrqCount; ++k) {
    IrqOwners[k] = nullptr;
    SavedVectors[k] = 0;
  }
}

class CountingPort : public SerialPort {
 public:
  // StartTransmit empties TxBuffer into sent at once, as an infinitely fast
  // line would; off, the buffer never drains.
  bool drains = false;
  std::string sent;
  int start_transmits = 0;
  int interrupts = 0;
  int opens = 0;
  int closes = 0;

  void StartTransmit() override {
    ++start_transmits;
    while (drains && TxBuffer.HasData()) sent += static_cast<char>(TxBuffer.Get());
  }
  void HandleInterrupt() override { ++interrupts; }
  void Open() override { ++opens; }
  void Close() override { ++closes; }
};
