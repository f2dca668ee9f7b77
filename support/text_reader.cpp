// TextReader: line input over the platform's file handles.
#include "support/text_reader.h"

#include "support/runtime.h"

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr uint16_t kByteOrderMarkLength = 3;
}  // namespace

bool TextReader::Open() {
  Close();
  filled_ = 0;
  delivered_ = 0;
  handle_ = platform::OpenFile(name_, platform::Access::kRead);
  // Looked for at the first read, not here: opening reads nothing.
  at_start_ = true;
  return IsOpen();
}

void TextReader::Close() {
  if (!IsOpen()) return;
  // Nothing was written, so a failing close loses nothing.
  platform::CloseFile(handle_);
  handle_ = platform::kNoHandle;
}

void TextReader::RequireOpen() const {
  if (!IsOpen()) platform::RunTimeError(runtime::kFileNotOpen);
}

void TextReader::Fill() {
  const int32_t count = platform::ReadFile(handle_, buffer_, kBufferSize);
  if (count < 0) platform::RunTimeError(runtime::kReadError);
  filled_ = static_cast<uint16_t>(count);
  delivered_ = 0;
  if (!at_start_) return;
  at_start_ = false;
  uint16_t matched = 0;
  while (matched < kByteOrderMarkLength && matched < filled_ && buffer_[matched] == kByteOrderMark[matched]) {
    ++matched;
  }
  if (matched == kByteOrderMarkLength) delivered_ = matched;
}

bool TextReader::Peek(char& c) {
  RequireOpen();
  if (delivered_ == filled_) Fill();
  if (delivered_ == filled_) return false;
  c = buffer_[delivered_];
  return c != kEndOfText;
}

void TextReader::ReadLine(ShortString& line) {
  line.Clear();
  char c;
  while (Peek(c)) {
    ++delivered_;
    if (c == kCr) {
      if (Peek(c) && c == kLf) ++delivered_;
      return;
    }
    // A lone LF ends a line too, so files from Unix editors read as lines.
    if (c == kLf) return;
    line.Append(c);
  }
}

bool TextReader::Eof() {
  char c;
  return !Peek(c);
}

int32_t TextReader::TextPos() {
  RequireOpen();
  const int32_t offset = platform::SeekFile(handle_, 0, platform::SeekFrom::kCurrent);
  if (offset < 0) platform::RunTimeError(runtime::kReadError);
  return offset - filled_ + delivered_;
}

void TextReader::TextSeek(int32_t offset) {
  RequireOpen();
  if (platform::SeekFile(handle_, offset, platform::SeekFrom::kStart) < 0) {
    platform::RunTimeError(runtime::kReadError);
  }
  delivered_ = filled_;
  at_start_ = false;
}
