// Allocate and Release: a first-fit heap in the space between the end of
// .bss and the stack, inside our one 64 KiB segment. Free blocks form a
// list in address order, so neighbours merge when a block comes back.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

namespace platform {

namespace {
// A free block starts with its size and the offset of the next free block
// (0: none); so every block is at least that big and a multiple of it.
struct FreeBlock {
  uint16_t size;
  uint16_t next;
};
constexpr uint16_t kGranule = sizeof(FreeBlock);

uint16_t first_free = 0;

FreeBlock* At(uint16_t offset) { return reinterpret_cast<FreeBlock*>(static_cast<uintptr_t>(offset)); }
uint16_t OffsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The size as the heap keeps it; 0 when it cannot be had at all.
uint16_t Rounded(uint16_t size) {
  if (size == 0) return kGranule;
  if (size > 0xFFFF - (kGranule - 1)) return 0;
  return static_cast<uint16_t>((size + kGranule - 1) & ~(kGranule - 1));
}

void* TakeFirstFit(uint16_t size) {
  uint16_t* link = &first_free;
  while (*link != 0) {
    FreeBlock* block = At(*link);
    if (block->size >= size) {
      uint16_t offset = *link;
      if (block->size == size) {
        *link = block->next;
      } else {
        FreeBlock* rest = At(static_cast<uint16_t>(offset + size));
        rest->size = static_cast<uint16_t>(block->size - size);
        rest->next = block->next;
        *link = OffsetOf(rest);
      }
      return block;
    }
    link = &block->next;
  }
  return nullptr;
}
}  // namespace

}  // namespace platform

namespace dos {

void HeapInit(uint16_t start, uint16_t end) {
  start = static_cast<uint16_t>((start + platform::kGranule - 1) & ~(platform::kGranule - 1));
  end = static_cast<uint16_t>(end & ~(platform::kGranule - 1));
  platform::first_free = 0;
  if (end <= start) return;
  platform::FreeBlock* all = platform::At(start);
  all->size = static_cast<uint16_t>(end - start);
  all->next = 0;
  platform::first_free = start;
}

}  // namespace dos

namespace platform {

void* Allocate(uint16_t size) {
  uint16_t rounded = Rounded(size);
  return rounded != 0 ? TakeFirstFit(rounded) : nullptr;
}

void Release(void* block, uint16_t size) {
  if (block == nullptr) return;
  uint16_t offset = OffsetOf(block);
  uint16_t rounded = Rounded(size);
  uint16_t* link = &first_free;
  uint16_t previous = 0;
  while (*link != 0 && *link < offset) {
    previous = *link;
    link = &At(*link)->next;
  }
  FreeBlock* freed = At(offset);
  freed->size = rounded;
  freed->next = *link;
  *link = offset;
  if (freed->next != 0 && offset + rounded == freed->next) {
    FreeBlock* following = At(freed->next);
    freed->size = static_cast<uint16_t>(freed->size + following->size);
    freed->next = following->next;
  }
  if (previous != 0) {
    FreeBlock* before = At(previous);
    if (previous + before->size == offset) {
      before->size = static_cast<uint16_t>(before->size + freed->size);
      before->next = freed->next;
    }
  }
}

}  // namespace platform
