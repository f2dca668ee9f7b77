// RingBuffer: fixed-capacity byte queue between the serial interrupt handler
// and the main program.
#include "serial/ring_buffer.h"

#include "support/runtime.h"

namespace {

// A smaller buffer gets no storage: it refuses every Put and is always empty.
constexpr uint16_t kMinCapacity = 2;

}  // namespace

void RingBuffer::Init(uint16_t capacity) {
  capacity_ = capacity;
  Clear();
  storage_ = capacity >= kMinCapacity ? static_cast<uint8_t*>(runtime::Allocate(capacity)) : nullptr;
}

void RingBuffer::Done() {
  if (storage_ != nullptr) runtime::Release(storage_, capacity_);
  // A second Done, or a Put after it, must not reach the released block.
  storage_ = nullptr;
  Clear();
}

void RingBuffer::Clear() {
  head_ = 0;
  tail_ = 0;
  full_ = false;
}

uint8_t RingBuffer::Get() {
  if (!HasData() || storage_ == nullptr) return 0;
  return GetUnchecked();
}
