// TextView: a view of text owned by someone else (a pointer and a length of
// at most 255 bytes), for looking at a ShortString, a part of one or a
// literal without copying it. Parsers, splitters and the writers of text
// take views; a view is only good while the text it looks at is unchanged.
#pragma once

#include "support/types.h"

class TextView {
 public:
  static constexpr uint8_t kMaxLength = 255;

  constexpr TextView() : data_(""), length_(0) {}
  // A NUL-terminated text (a literal); only its first 255 bytes are seen.
  // Always inline, so that a literal's length is a constant where it is
  // passed.
  [[gnu::always_inline]] constexpr TextView(const char* text)  // NOLINT: a literal is a view
      : data_(text), length_(CStringLength(text)) {}
  // count bytes at data, NUL bytes included; callers keep count <= 255.
  constexpr TextView(const char* data, uint8_t count) : data_(data), length_(count) {}

  constexpr uint8_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  constexpr const char* Data() const { return data_; }
  // 0-based access; callers keep index < Length().
  constexpr char operator[](uint8_t index) const { return data_[index]; }
  // The byte at a 0-based index as an unsigned value.
  constexpr uint8_t ByteAt(uint8_t index) const { return static_cast<uint8_t>(data_[index]); }
  // The last byte; callers keep the view non-empty.
  constexpr char Last() const { return data_[length_ - 1]; }

  // The bytes from start on, at most count of them; empty when start is
  // past the end.
  constexpr TextView Part(uint8_t start, uint8_t count = kMaxLength) const {
    if (start >= length_) return TextView(data_ + length_, 0);
    const uint8_t rest = static_cast<uint8_t>(length_ - start);
    return TextView(data_ + start, count < rest ? count : rest);
  }
  // The first count bytes, or all when there are fewer.
  constexpr TextView First(uint8_t count) const { return Part(0, count); }

  // Byte-exact comparisons. Equals stays one function: inlined at every
  // == it would cost the DOS image more than the call.
  [[gnu::noinline]] constexpr bool Equals(TextView other) const {
    return length_ == other.length_ && StartsWith(other);
  }
  constexpr bool StartsWith(TextView prefix) const {
    if (prefix.length_ > length_) return false;
    for (uint8_t i = 0; i < prefix.length_; ++i) {
      if (data_[i] != prefix.data_[i]) return false;
    }
    return true;
  }
  // The 1-based position of the first c; 0 when there is none.
  constexpr uint8_t Find(char c) const {
    for (uint8_t i = 0; i < length_; ++i) {
      if (data_[i] == c) return static_cast<uint8_t>(i + 1);
    }
    return 0;
  }
  constexpr bool Contains(char c) const { return Find(c) != 0; }

  // Without the leading / trailing bytes that are in set.
  constexpr TextView TrimmedStart(TextView set) const {
    uint8_t skip = 0;
    while (skip < length_ && set.Contains(data_[skip])) ++skip;
    return Part(skip);
  }
  constexpr TextView TrimmedEnd(TextView set) const {
    uint8_t keep = length_;
    while (keep > 0 && set.Contains(data_[keep - 1])) --keep;
    return First(keep);
  }

 private:
  // The compiler counts a literal's bytes itself; only other texts are
  // counted when the program runs.
  [[gnu::always_inline]] static constexpr uint8_t CStringLength(const char* text) {
    const size_t n = __builtin_strlen(text);
    return n < kMaxLength ? static_cast<uint8_t>(n) : kMaxLength;
  }

  const char* data_;
  uint8_t length_;
};

constexpr bool operator==(TextView a, TextView b) { return a.Equals(b); }
