// Hooks of the virtual PC for in-process tests: put the machine back to its
// start-up state, wire a COM port to a descriptor the test holds the other
// end of (a socketpair, a pty), and choose the keyboard's source.
//
// The words of the virtual PC (support/platform/host/vpc/), each with one
// meaning:
//   port       the driver's port object (UartPort, a SerialPort), which
//              knows nothing of the virtual PC. COM1..COM4 name the PC's
//              COM ports as users do; an I/O port number is an address.
//   UART       the virtual device: Uart16550, a model of the chip's
//              registers and nothing else (it knows the data sheet, never
//              the driver). The 8259As are the other devices (Pic8259).
//   line       the host endpoint behind a UART: SerialLine, a tty or pty
//              device, a TCP stream or a test's descriptor.
//   bus slot   eight addresses of the bus and what answers them (nothing,
//              the 8259As, a UART); the machine's bus map is the one place
//              that says so. A COM slot (ComSlot) is the bus slot of one of
//              the PC's four COM places, with its UART and its line.
//   waiting point  a platform call at which data moves between the lines,
//              the UARTs and the keyboard (MoveData); Idle is the program
//              having nothing to do until a tick, a byte or a key.
//   nothing to read  a line or keyboard found without data, not read again
//              before the next tick or until poll() finds it readable.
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
