// 8250/16550 UART registers, as offsets from the UART's base I/O address.
// Shared by the UART driver, the virtual 16550 and the tests.
#pragma once

#include "support/types.h"

namespace uart {

constexpr uint16_t RBR = 0;  // In:  receive buffer (DLAB = 0)
constexpr uint16_t THR = 0;  // Out: transmit holding register (DLAB = 0)

constexpr uint16_t IER = 1;  // I/O: interrupt enable register (DLAB = 0)
constexpr uint8_t IER_RDI = 0x01;   // received data available (ERBFI)
constexpr uint8_t IER_THRI = 0x02;  // transmitter holding register empty (ETBEI)
constexpr uint8_t IER_RLSI = 0x04;  // receiver line status
constexpr uint8_t IER_MSI = 0x08;   // modem status
constexpr uint8_t IER_ALL = 0x0F;   // the bits a 16550 has; the rest read 0

constexpr uint16_t IIR = 2;  // In:  interrupt identification register
constexpr uint8_t IIR_NO_INT = 0x01;  // no interrupt pending
constexpr uint8_t IIR_ID = 0x0E;      // mask for the interrupt ID
constexpr uint8_t IIR_MSI = 0x00;     // modem status
constexpr uint8_t IIR_THRI = 0x02;    // transmitter holding register empty
constexpr uint8_t IIR_RDI = 0x04;     // received data available
constexpr uint8_t IIR_RLSI = 0x06;    // receiver line status
constexpr uint8_t IIR_CTI = 0x0C;     // character time-out (FIFO mode)
constexpr uint8_t IIR_FIFO_ENABLED = 0xC0;

constexpr uint16_t FCR = 2;  // Out: FIFO control register
constexpr uint8_t FCR_ENABLE_FIFO = 0x01;
constexpr uint8_t FCR_CLEAR_RCVR = 0x02;
constexpr uint8_t FCR_CLEAR_XMIT = 0x04;
constexpr uint8_t FCR_TRIGGER_MASK = 0xC0;
constexpr uint8_t FCR_TRIGGER_1 = 0x00;
constexpr uint8_t FCR_TRIGGER_4 = 0x40;
constexpr uint8_t FCR_TRIGGER_8 = 0x80;
constexpr uint8_t FCR_TRIGGER_14 = 0xC0;
// What the driver writes on open: FIFOs on, both cleared, trigger at 14.
constexpr uint8_t FCR_OPEN = FCR_ENABLE_FIFO | FCR_CLEAR_RCVR | FCR_CLEAR_XMIT | FCR_TRIGGER_14;

constexpr uint16_t LCR = 3;  // I/O: line control register
constexpr uint8_t LCR_WLEN_MASK = 0x03;  // word length - 5
constexpr uint8_t LCR_WLEN8 = 0x03;
constexpr uint8_t LCR_STOP = 0x04;    // 2 stop bits (1.5 for 5-bit words)
constexpr uint8_t LCR_PARITY = 0x08;  // parity enable
constexpr uint8_t LCR_EPAR = 0x10;    // even parity
constexpr uint8_t LCR_SPAR = 0x20;    // stick parity
constexpr uint8_t LCR_SBC = 0x40;     // set break
constexpr uint8_t LCR_DLAB = 0x80;    // divisor latch access
constexpr uint8_t LCR_8N1 = LCR_WLEN8;

constexpr uint16_t MCR = 4;  // I/O: modem control register
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // on the PC: gates the interrupt onto the IRQ line
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_ALL = 0x1F;  // the bits a 16550 has; the rest read 0
// What the driver writes on open: DTR, RTS and OUT2.
constexpr uint8_t MCR_OPEN = MCR_DTR | MCR_RTS | MCR_OUT2;

constexpr uint16_t LSR = 5;  // In:  line status register
constexpr uint8_t LSR_DR = 0x01;    // data ready
constexpr uint8_t LSR_OE = 0x02;    // overrun error
constexpr uint8_t LSR_PE = 0x04;    // parity error
constexpr uint8_t LSR_FE = 0x08;    // framing error
constexpr uint8_t LSR_BI = 0x10;    // break interrupt
constexpr uint8_t LSR_THRE = 0x20;  // transmitter holding register empty
constexpr uint8_t LSR_TEMT = 0x40;  // transmitter empty
constexpr uint8_t LSR_FIFOE = 0x80; // error in the receive FIFO
constexpr uint8_t LSR_BRK_ERROR_BITS = 0x1E;  // BI, FE, PE, OE: cleared by reading LSR

constexpr uint16_t MSR = 6;  // In:  modem status register
constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_TERI = 0x04;
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;
constexpr uint8_t MSR_ANY_DELTA = 0x0F;  // DCTS, DDSR, TERI, DDCD: cleared by reading MSR
constexpr uint8_t MSR_INPUTS = 0xF0;     // CTS, DSR, RI, DCD: the lines' levels

constexpr uint16_t SCR = 7;  // I/O: scratch register

// DLAB = 1 bank
constexpr uint16_t DLL = 0;  // divisor latch, low byte
constexpr uint16_t DLM = 1;  // divisor latch, high byte

constexpr uint8_t FIFO_SIZE = 16;  // receive and transmit FIFO, each (16550A)
// The divisor latch counts from this clock: 1.8432 MHz / 16.
constexpr int32_t BAUD_BASE = 115200;

}  // namespace uart
