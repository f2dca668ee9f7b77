// The virtual 8259A.
#include "support/platform/host/vpc/pic8259.h"

#include "support/hw/pic_regs.h"

namespace vpc {

namespace {

// Models the interrupt controller as bit masks, one bit per input line. A rising level latches a
// request, arbitration picks the line to deliver without changing any state, acknowledging moves
// its bit to in-service, and an end-of-interrupt written to the command address clears it. The
// cascaded pair routes IRQs and register accesses to one of the two chips, then recomputes the
// cached pending_. Code that changes either chip has to do the same, or Pending() goes stale.
constexpr uint8_t kLines = 8;
constexpr uint8_t kSpuriousLine = 7;  // what a request that vanished reports
enum InitStep : uint8_t { kNoInit = 0, kIcw2 = 2, kIcw3 = 3, kIcw4 = 4 };

// Line 0 has the highest priority; -1 when no bit is set.
int HighestPriority(uint8_t bits) { return bits ? __builtin_ctz(bits) : -1; }

}  // namespace

void Pic8259::Reset(uint8_t vector_base, uint8_t mask) {
  imr_ = mask;
  irr_ = 0;
  isr_ = 0;
  levels_ = 0;
  vector_base_ = vector_base;
  read_isr_ = false;
  init_step_ = kNoInit;
  single_ = false;
  expect_icw4_ = false;
  auto_eoi_ = false;
}

void Pic8259::SetInput(uint8_t line, bool level) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  if (level && !(levels_ & bit)) irr_ |= bit;
  levels_ = level ? (levels_ | bit) : (levels_ & ~bit);
}

int Pic8259::PendingLine() const {
  // The mask only hides a request: its bit stays in irr_ and is delivered once unmasked.
  const int request = HighestPriority(irr_ & ~imr_);
  if (request < 0) return -1;
  const int in_service = HighestPriority(isr_);
  if (in_service >= 0 && in_service <= request) return -1;
  return request;
}

void Pic8259::Acknowledge(uint8_t line) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  irr_ &= ~bit;
  if (!auto_eoi_) isr_ |= bit;
}

uint8_t Pic8259::Read(bool command) const {
  if (!command) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::Write(bool command, uint8_t value) {
  if (!command) {
    switch (init_step_) {
      case kIcw2:
        vector_base_ = value & pic::ICW2_VECTOR;
        init_step_ = single_ ? (expect_icw4_ ? kIcw4 : kNoInit) : kIcw3;
        return;
      case kIcw3:
        // The value is ignored, because the wiring is fixed by CascadedPics.
        init_step_ = expect_icw4_ ? kIcw4 : kNoInit;
        return;
      case kIcw4:
        auto_eoi_ = (value & pic::ICW4_AUTO_EOI) != 0;
        init_step_ = kNoInit;
        return;
      default:
        imr_ = value;  // OCW1
        return;
    }
  }
  if (value & pic::ICW1) {
    // Initialisation clears the mask and the edge sense too: a line
    // already high must fall and rise again to request.
    Reset(vector_base_, 0);
    // These three follow Reset because it clears them.
    single_ = (value & pic::ICW1_SINGLE) != 0;
    expect_icw4_ = (value & pic::ICW1_ICW4) != 0;
    init_step_ = kIcw2;
    return;
  }
  if ((value & pic::OCW_SELECT) == pic::OCW3) {
    if (value & pic::OCW3_RR) read_isr_ = (value & pic::OCW3_RIS) != 0;
    return;
  }
  // OCW2. The rotating EOIs end the interrupt without rotating
  // priorities, which stay fixed.
  switch (value & pic::OCW2_COMMAND) {
    case pic::EOI:
    case pic::ROTATE_EOI: {
      const int line = HighestPriority(isr_);
      // Only higher priorities nest, so the lowest set bit is normally the innermost handler: 12h
      // becomes 10h.
      if (line >= 0) isr_ &= ~(1u << line);
      break;
    }
    case pic::SPECIFIC_EOI:
    case pic::ROTATE_SPECIFIC_EOI:
      isr_ &= ~(1u << (value & pic::OCW2_LEVEL));
      break;
    default:
      break;  // priority rotation commands: priorities stay fixed
  }
}

// ------------------------------------------------------------ cascade

void CascadedPics::Reset(uint8_t master_mask, uint8_t slave_mask) {
  master_.Reset(pic::MASTER_VECTOR_BASE, master_mask);
  slave_.Reset(pic::SLAVE_VECTOR_BASE, slave_mask);
  UpdateCascade();
}

void CascadedPics::UpdateCascade() {
  // The slave's output must reach input 2 before the master is asked, or pending_ would miss it.
  master_.SetInput(pic::CASCADE_IRQ, slave_.PendingLine() >= 0);
  pending_ = master_.PendingLine() >= 0;
}

void CascadedPics::SetIrq(uint8_t irq, bool level) {
  if (irq < kLines) {
    master_.SetInput(irq, level);
    pending_ = master_.PendingLine() >= 0;
  } else {
    slave_.SetInput(static_cast<uint8_t>(irq - kLines), level);
    UpdateCascade();
  }
}

uint8_t CascadedPics::Acknowledge() {
  const int line = master_.PendingLine();
  master_.Acknowledge(static_cast<uint8_t>(line));
  if (line != pic::CASCADE_IRQ) {
    pending_ = master_.PendingLine() >= 0;
    return static_cast<uint8_t>(master_.VectorBase() + line);
  }
  const int slave_line = slave_.PendingLine();
  uint8_t vector;
  // The master keeps its latched input 2 even if the slave's request has since been masked. No
  // slave bit goes into service then, though the master's does.
  if (slave_line < 0) {
    vector = static_cast<uint8_t>(slave_.VectorBase() + kSpuriousLine);
  } else {
    slave_.Acknowledge(static_cast<uint8_t>(slave_line));
    vector = static_cast<uint8_t>(slave_.VectorBase() + slave_line);
  }
  UpdateCascade();
  return vector;
}

uint8_t CascadedPics::Read(uint16_t address) const {
  const Pic8259& chip = (address == pic::SLAVE_COMMAND || address == pic::SLAVE_DATA) ? slave_ : master_;
  return chip.Read(address == pic::MASTER_COMMAND || address == pic::SLAVE_COMMAND);
}

void CascadedPics::Write(uint16_t address, uint8_t value) {
  if (address == pic::SLAVE_COMMAND || address == pic::SLAVE_DATA) {
    slave_.Write(address == pic::SLAVE_COMMAND, value);
    UpdateCascade();
  } else {
    master_.Write(address == pic::MASTER_COMMAND, value);
    pending_ = master_.PendingLine() >= 0;
  }
}

}  // namespace vpc
