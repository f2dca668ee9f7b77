// RingBuffer: fixed-capacity byte queue between the serial interrupt handler
// and the main program. A Full flag tells a full buffer from an empty one
// when the two indexes meet. Takes no lock: the port code excludes the
// interrupt handler around the main program's Get and Put.
#pragma once

#include "support/types.h"

class RingBuffer {
 public:
  // Capacity := capacity; Clear; storage allocated when capacity >= 2
  // (none otherwise, or when the allocation fails).
  void Init(uint16_t capacity);
  // Releases the storage, if any.
  void Done();
  // Empties the buffer; storage stays.
  void Clear();
  // True when at least one byte is stored.
  bool HasData() const { return full_ || head_ != tail_; }
  // The oldest byte, or 0 (nothing changes) when empty or without storage.
  uint8_t Get();
  // Get without its checks, for a caller that has seen HasData (a buffer
  // without storage never has data).
  uint8_t GetUnchecked() {
    const uint8_t byte = storage_[head_];
    Advance(head_);
    full_ = false;
    return byte;
  }
  // Stores one byte; false (nothing changes) when full or without storage.
  // In the header: the interrupt handler stores every byte received.
  bool Put(uint8_t byte) {
    if (full_ || storage_ == nullptr) return false;
    storage_[tail_] = byte;
    Advance(tail_);
    full_ = tail_ == head_;
    return true;
  }

  // Bytes stored, 0 .. Capacity.
  uint16_t Count() const {
    if (full_) return capacity_;
    return tail_ >= head_ ? static_cast<uint16_t>(tail_ - head_)
                          : static_cast<uint16_t>(capacity_ - head_ + tail_);
  }

  uint16_t Capacity() const { return capacity_; }
  bool Full() const { return full_; }
  bool HasStorage() const { return storage_ != nullptr; }

 private:
  void Advance(uint16_t& index) const {
    ++index;
    if (index >= capacity_) index = 0;
  }

  uint16_t head_ = 0;
  uint16_t tail_ = 0;
  uint16_t capacity_ = 0;
  uint8_t* storage_ = nullptr;
  bool full_ = false;
};
