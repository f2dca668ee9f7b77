// The few symbols a freestanding C++ program needs from a run-time library:
// the memory primitives the compiler calls for copies and clears, strlen for
// a TextView of a text that is not a literal, and the targets of
// virtual-table slots that never run in this program.
#include "support/platform/platform.h"
#include "support/runtime_errors.h"


extern "C" {

// String instructions with 32-bit registers: the compiler's pointers are
// 32-bit offsets into our segment, and DF is kept clear.
void* memcpy(void* destination, const void* source, size_t count) {
  void* d = destination;
  asm volatile("addr32 rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  void* d = destination;
  asm volatile("addr32 rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  if (destination <= source || static_cast<const char*>(source) + count <= destination) {
    return memcpy(destination, source, count);
  }
  char* d = static_cast<char*>(destination) + count - 1;
  const char* s = static_cast<const char*>(source) + count - 1;
  asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return destination;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void __cxa_pure_virtual() { platform::RunTimeError(runtime::kAbstractCall); }

}  // extern "C"

// Referenced by the deleting destructors of classes with virtual
// destructors; nothing here is ever made with new, so nothing comes back.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
