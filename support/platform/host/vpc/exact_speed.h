// A tty's speed as an exact number of bits per second, beyond the rates
// the divisor latch can say: the termios rate constants up to 4000000
// where one matches, the kernel's BOTHER (termios2) for any other rate.
// Apart from serial_line.cpp because termios2 and the C library's termios
// cannot share one file.
#pragma once

#include <stdint.h>

namespace vpc {

// Sets the input and output speed of the tty fd to rate, leaving every
// other setting as it is. True when the device took that rate exactly (a
// driver that cannot make it answers with another, or refuses); false with
// errno set otherwise (EINVAL for a rate taken inexactly).
bool SetExactSpeed(int fd, int32_t rate);

// The tty's output speed in bits per second; -1 when it cannot be read.
int32_t ExactSpeed(int fd);

}  // namespace vpc
