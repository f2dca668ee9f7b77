// ShortString operations.
#include "support/short_string.h"

ShortString::ShortString(const char* text) : ShortString(TextView(text)) {}

ShortString::ShortString(TextView text) : length_(0) { *this = text; }

ShortString::ShortString(const char* data, size_t count) : length_(0) {
  // Must come before the narrowing to uint8_t below: a count of 300 would otherwise be stored as
  // length 44.
  if (count > kMaxLength) count = kMaxLength;
  for (size_t i = 0; i < count; ++i) data_[i] = data[i];
  length_ = static_cast<uint8_t>(count);
}

ShortString& ShortString::operator=(TextView text) {
  // A view of this string starts at or after data_: copying forward reads
  // every byte before it is overwritten.
  const uint8_t count = text.Length();
  const char* from = text.Data();
  for (uint8_t i = 0; i < count; ++i) data_[i] = from[i];
  length_ = count;
  return *this;
}

bool ShortString::Append(TextView tail, uint8_t max) {
  // The view's length was fixed when it was made, so a view of this very
  // string ends where the string ended.
  for (uint8_t i = 0; i < tail.Length(); ++i) {
    if (!Append(tail[i], max)) return false;
  }
  return true;
}

void ShortString::CopyToCString(char* buffer, size_t size) const {
  // With size 0, size - 1 would wrap to a huge limit.
  if (size == 0) return;
  size_t n = length_ < size - 1 ? length_ : size - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = data_[i];
  buffer[n] = '\0';
}
