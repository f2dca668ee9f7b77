// The next line a port reads, as a value, for tests that compare it at once.
#pragma once

#include "serial/serial_port.h"
#include "support/short_string.h"

inline ShortString NextLine(SerialPort& port) {
  ShortString line;
  port.ReadLine(line);
  return line;
}
