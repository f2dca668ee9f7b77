// The virtual 8259A programmable interrupt controller, one chip: mask,
// request and in-service registers, fixed priorities, non-specific and
// specific end-of-interrupt, edge-triggered inputs as the PC BIOS programs
// them, and the initialisation sequence. CascadedPics joins a master and a
// slave on the master's IRQ 2, as on the PC/AT.
#pragma once

#include <stdint.h>

namespace vpc {

class Pic8259 {
 public:
  // The chip as the BIOS leaves it: vector base, the given mask, no
  // request and nothing in service.
  void Reset(uint8_t vector_base, uint8_t mask);

  // The level of input line (0..7). A rising edge latches a request; a
  // request stays latched when the line falls again before it is taken.
  void SetInput(uint8_t line, bool level);

  // The highest-priority unmasked request that outranks everything in
  // service, or -1 when none.
  int PendingLine() const;
  // The processor takes the request of line: it moves to in-service.
  void Acknowledge(uint8_t line);

  // Register access: command is the even address (20h / A0h), else the
  // data address.
  uint8_t Read(bool command) const;
  void Write(bool command, uint8_t value);

  uint8_t Imr() const { return imr_; }
  uint8_t VectorBase() const { return vector_base_; }

 private:
  uint8_t imr_ = 0xFF;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t levels_ = 0;  // the input lines as last seen, for edge detection
  uint8_t vector_base_ = 0;
  bool read_isr_ = false;  // OCW3 selects ISR rather than IRR for reads
  uint8_t init_step_ = 0;  // the ICW the data address expects next; 0: none
  bool single_ = false;    // ICW1 without cascade: no ICW3
  bool expect_icw4_ = false;
  bool auto_eoi_ = false;  // ICW4: in-service is never set
};

// Master and slave, the slave's output on the master's input 2. IRQ
// numbers 0..15.
class CascadedPics {
 public:
  void Reset(uint8_t master_mask, uint8_t slave_mask);
  void SetIrq(uint8_t irq, bool level);
  // True when a request would interrupt the processor now. Kept up to date
  // by every change, so that each platform call can afford to ask.
  bool Pending() const { return pending_; }
  // Takes the pending request (interrupt acknowledge) and gives its vector.
  // Call only when Pending().
  uint8_t Acknowledge();

  // Register access at 20h, 21h, A0h and A1h.
  uint8_t Read(uint16_t address) const;
  void Write(uint16_t address, uint8_t value);

  const Pic8259& Master() const { return master_; }
  const Pic8259& Slave() const { return slave_; }

 private:
  // The slave's request onto master input 2, then Pending anew.
  void UpdateCascade();

  Pic8259 master_;
  Pic8259 slave_;
  bool pending_ = false;
};

}  // namespace vpc
