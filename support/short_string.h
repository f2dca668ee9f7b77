// ShortString: the one text type of the system, a length byte and up to 255
// bytes, no heap. Operations that would exceed a limit cut the text instead
// of failing; a field with a smaller limit passes that limit explicitly.
// Code that only looks at text takes a TextView, which a ShortString gives.
#pragma once

#include "support/text_view.h"
#include "support/types.h"

class ShortString {
 public:
  static constexpr uint8_t kMaxLength = 255;

  ShortString() : length_(0) {}
  // Copies a NUL-terminated text, cut to 255 bytes. Explicit, so that no
  // literal becomes a 256-byte copy unasked: a TextView takes a literal.
  explicit ShortString(const char* text);
  explicit ShortString(TextView text);
  // Copies count bytes (NUL bytes included), cut to 255.
  ShortString(const char* data, size_t count);

  // Copies the text; it may be a view of this very string.
  ShortString& operator=(TextView text);

  // The whole text as a view, good until the string changes.
  operator TextView() const { return TextView(data_, length_); }  // NOLINT: every ShortString is a text
  TextView View() const { return TextView(data_, length_); }

  uint8_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const char* Data() const { return data_; }
  char* MutableData() { return data_; }

  // 0-based access; callers keep index < Length().
  char operator[](uint8_t index) const { return data_[index]; }
  char& operator[](uint8_t index) { return data_[index]; }
  // The byte at a 0-based index as an unsigned value.
  uint8_t ByteAt(uint8_t index) const { return static_cast<uint8_t>(data_[index]); }
  // The last byte; callers keep the text non-empty.
  char Last() const { return data_[length_ - 1]; }

  void Clear() { length_ = 0; }
  // Sets the length; a larger value than the current one is the caller's
  // promise that those bytes are filled.
  void SetLength(uint8_t length) { length_ = length; }
  // Cuts the text to at most max bytes.
  void CutTo(uint8_t max) {
    if (length_ > max) length_ = max;
  }
  void RemoveLast() {
    if (length_ > 0) --length_;
  }

  // Appends within max (default 255); returns false when something was cut.
  bool Append(char c, uint8_t max = kMaxLength) {
    if (length_ >= max) return false;
    data_[length_++] = c;
    return true;
  }
  // tail may be a view of this very string.
  bool Append(TextView tail, uint8_t max = kMaxLength);

  // Byte-exact comparisons.
  bool Equals(TextView other) const { return View().Equals(other); }
  bool StartsWith(TextView prefix) const { return View().StartsWith(prefix); }

  // Copies the text into buffer (size bytes) with a terminating NUL, cut to
  // fit; for platform calls that take C strings.
  void CopyToCString(char* buffer, size_t size) const;

 private:
  uint8_t length_;
  char data_[kMaxLength];
};
