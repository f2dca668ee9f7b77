// Hooks of the virtual PC for in-process tests: put the machine back to its
// start-up state, wire a COM port to a descriptor the test holds the other
// end of (a socketpair, a pty), and choose the keyboard's source.
#pragma once

#include <stdint.h>

namespace host {

// The machine as StartVirtualPc leaves it: every line closed (devices and
// the terminal restored), TELPROBE_COM1..4 read again (lines open when the
// program first touches their UART), interrupt flag set, vectors, 8259As,
// UARTs and the keyboard buffer as at power-on. Keeps the keyboard source.
void ResetVirtualPc();

// COM port com (1..4) gets fd as its line from now on; the virtual PC owns
// fd and closes it on reset or stop. A tty is switched to raw mode and its
// settings are restored when it is closed.
void AttachComLine(uint8_t com, int fd);

// The keyboard reads fd (a terminal is switched to non-canonical mode while
// the program reads keys); -1: no keyboard. The caller keeps fd open.
void AttachKeyboard(int fd);

// The processor's interrupt flag, for tests of the interrupt discipline.
bool InterruptFlag();

}  // namespace host
