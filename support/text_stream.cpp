// Buffered output text streams over the platform's handles.
#include "support/text_stream.h"

#include "support/runtime_errors.h"

TextStream Output;
TextStream::FailureHandler TextStream::FailureHook = nullptr;

namespace {
// The end-of-file mark that old editors leave behind a text.
constexpr char kEndOfFileMark = 0x1A;
// How far back from its end a file is searched for that mark.
constexpr uint16_t kEndMarkWindow = 128;
static_assert(kEndMarkWindow <= TextStream::kBufferSize, "the window is read into the buffer");

uint16_t LengthOf(const char* text) {
  uint16_t count = 0;
  while (text[count] != '\0') ++count;
  return count;
}
}  // namespace

void TextStream::OpenOnHandle(platform::Handle handle) {
  Close();
  handle_ = handle;
  owns_handle_ = false;
  is_device_ = platform::IsDevice(handle);
  failed_ = false;
  used_ = 0;
}

void TextStream::OpenOwned(platform::Handle handle) {
  OpenOnHandle(handle);
  owns_handle_ = true;
}

bool TextStream::OpenAppend(const ShortString& name) {
  // Only where the append has no create of its own: a file that the
  // platform refused to append to (a link it would not follow) must not be
  // emptied and written by a create that follows it.
  if (platform::AppendCutsEndOfFileMark()) return OpenAppendAfterMark(name) || Create(name);
  Close();
  const platform::Handle appending = platform::OpenAppendFile(name);
  if (appending == platform::kNoHandle) return false;
  OpenOwned(appending);
  return true;
}

bool TextStream::OpenAppendAfterMark(const ShortString& name) {
  Close();
  // Reading is needed only to find an end-of-file mark; a file that may be
  // written but not read is still appended to.
  platform::Handle handle = platform::OpenFile(name, platform::Access::kReadWrite);
  const bool readable = handle != platform::kNoHandle;
  if (!readable) handle = platform::OpenFile(name, platform::Access::kWrite);
  if (handle == platform::kNoHandle) return false;

  const bool device = platform::IsDevice(handle);
  if (!device) {
    const int32_t size = platform::SeekFile(handle, 0, platform::SeekFrom::kEnd);
    if (readable && size > 0) {
      const int32_t tail_start = size > kEndMarkWindow ? size - kEndMarkWindow : 0;
      int32_t got = -1;
      if (platform::SeekFile(handle, tail_start, platform::SeekFrom::kStart) == tail_start) {
        got = platform::ReadFile(handle, buffer_, kEndMarkWindow);
      }
      int32_t mark = -1;
      for (int32_t k = 0; k < got; ++k) {
        if (buffer_[k] == kEndOfFileMark) {
          mark = k;
          break;
        }
      }
      bool placed;
      if (mark >= 0) {
        placed = platform::SeekFile(handle, tail_start + mark, platform::SeekFrom::kStart) == tail_start + mark &&
                 platform::TruncateFile(handle);
      } else {
        placed = platform::SeekFile(handle, 0, platform::SeekFrom::kEnd) == size;
      }
      if (!placed) {
        platform::CloseFile(handle);
        return false;
      }
    }
  }
  handle_ = handle;
  owns_handle_ = true;
  is_device_ = device;
  failed_ = false;
  used_ = 0;
  return true;
}

bool TextStream::Create(const ShortString& name) {
  Close();
  const platform::Handle handle = platform::CreateFile(name);
  if (handle == platform::kNoHandle) return false;
  handle_ = handle;
  owns_handle_ = true;
  is_device_ = platform::IsDevice(handle);
  failed_ = false;
  used_ = 0;
  return true;
}

void TextStream::Close() {
  if (!IsOpen()) return;
  Flush();
  const platform::Handle handle = handle_;
  const bool owned = owns_handle_;
  handle_ = platform::kNoHandle;
  owns_handle_ = false;
  used_ = 0;
  if (owned && !platform::CloseFile(handle)) Fail(runtime::kWriteError);
}

void TextStream::Write(const ShortString& text) { WriteBytes(text.Data(), text.Length()); }

void TextStream::Write(TextView text) { WriteBytes(text.Data(), text.Length()); }

void TextStream::Write(const char* text) { WriteBytes(text, LengthOf(text)); }

void TextStream::WriteChar(char c) { WriteBytes(&c, 1); }

void TextStream::Put(const char* data, uint16_t count) {
  if (flush_first_ != nullptr && count > 0) flush_first_->Flush();
  while (count > 0) {
    const uint16_t block = is_device_ ? kDeviceBlockSize : kBufferSize;
    if (used_ >= block) Flush();
    const uint16_t room = static_cast<uint16_t>(block - used_);
    const uint16_t piece = count < room ? count : room;
    __builtin_memcpy(buffer_ + used_, data, piece);
    used_ = static_cast<uint16_t>(used_ + piece);
    data += piece;
    count = static_cast<uint16_t>(count - piece);
  }
}

void TextStream::WriteBytes(const char* data, uint16_t count) {
  if (!IsOpen()) {
    Fail(runtime::kFileNotOpen);
    return;
  }
  Put(data, count);
  if (is_device_ && !platform::kBuffersDeviceOutput) Flush();
}

void TextStream::WritePart(const char* data, uint16_t count) {
  if (!IsOpen()) {
    Fail(runtime::kFileNotOpen);
    return;
  }
  Put(data, count);
}

// The text stays in the buffer until its line end follows: a terminal or
// /dev/null takes the whole line in one write.
void TextStream::WriteLine(TextView text) {
  if (IsOpen()) Put(text.Data(), text.Length());
  WriteLineEnd();
}

void TextStream::WriteLine(const char* text) {
  if (IsOpen()) Put(text, LengthOf(text));
  WriteLineEnd();
}

void TextStream::WriteLineEnd() { Write(line_end_ != nullptr ? line_end_ : platform::TextLineEnd()); }

void TextStream::Flush() {
  if (!IsOpen() || used_ == 0) return;
  const uint16_t count = used_;
  // Emptied before the write: a failure that ends the program comes back
  // here through the exit procedures, and must not write the text twice.
  used_ = 0;
  if (platform::WriteFile(handle_, buffer_, count) != count) Fail(runtime::kWriteError);
}

void TextStream::Fail(uint16_t code) {
  failed_ = true;
  if (on_error_ == OnError::kFatal && FailureHook != nullptr) FailureHook(code);
}
