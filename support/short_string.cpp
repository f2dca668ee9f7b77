// ShortString operations.
#include "support/short_string.h"

namespace {
// Counts in size_t because the text may be longer than a ShortString holds; text must not be null,
// as its first byte is read at once.
size_t CStringLength(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
}  // namespace

ShortString::ShortString(const char* text) : ShortString(text, CStringLength(text)) {}

ShortString::ShortString(const char* data, size_t count) : length_(0) {
  // Must come before the narrowing to uint8_t below: a count of 300 would otherwise be stored as
  // length 44.
  if (count > kMaxLength) count = kMaxLength;
  for (size_t i = 0; i < count; ++i) data_[i] = data[i];
  length_ = static_cast<uint8_t>(count);
}

bool ShortString::Append(const ShortString& tail, uint8_t max) {
  // Read the length once: tail may be this very string.
  const uint8_t count = tail.length_;
  for (uint8_t i = 0; i < count; ++i) {
    // Bytes that fit stay appended: "abc" plus "def" with max 5 leaves "abcde" and returns false.
    if (!Append(tail.data_[i], max)) return false;
  }
  return true;
}

bool ShortString::Append(const char* tail, uint8_t max) {
  for (size_t i = 0; tail[i] != '\0'; ++i) {
    if (!Append(tail[i], max)) return false;
  }
  return true;
}

bool ShortString::Equals(const ShortString& other) const {
  if (length_ != other.length_) return false;
  for (uint8_t i = 0; i < length_; ++i) {
    if (data_[i] != other.data_[i]) return false;
  }
  return true;
}

bool ShortString::Equals(const char* text) const {
  uint8_t i = 0;
  for (; i < length_; ++i) {
    // The NUL test keeps the loop from running past the end of text when data_ itself holds a NUL
    // byte.
    if (text[i] == '\0' || text[i] != data_[i]) return false;
  }
  return text[i] == '\0';
}

bool ShortString::StartsWith(const ShortString& prefix) const {
  if (prefix.length_ > length_) return false;
  for (uint8_t i = 0; i < prefix.length_; ++i) {
    if (data_[i] != prefix.data_[i]) return false;
  }
  return true;
}

bool ShortString::StartsWith(const char* prefix) const {
  // i cannot wrap: at 255 at the latest, i >= length_ ends the loop.
  for (uint8_t i = 0;; ++i) {
    if (prefix[i] == '\0') return true;
    if (i >= length_ || prefix[i] != data_[i]) return false;
  }
}

void ShortString::CopyToCString(char* buffer, size_t size) const {
  // With size 0, size - 1 would wrap to a huge limit.
  if (size == 0) return;
  size_t n = length_ < size - 1 ? length_ : size - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = data_[i];
  buffer[n] = '\0';
}
