// Buffered output text streams over the platform's handles, with a buffer of
// platform::kTextBufferSize bytes. Text may wait in the buffer until it is
// full, flushed or closed (the program flushes before it sleeps:
// platform::SleepSlot), a character device's in blocks of at most
// platform::kDeviceBlockSize bytes; where the platform does not buffer
// device output (DOS), every write to a character device is passed on at
// once, a line with its line end in one write. A stream opened on
// a handle does not own it; one opened on a file by name does.
#pragma once

#include "support/platform/platform.h"
#include "support/short_string.h"
#include "support/types.h"

class TextStream {
 public:
  static constexpr uint16_t kBufferSize = platform::kTextBufferSize;
  // How much of a character device's text waits at most.
  static constexpr uint16_t kDeviceBlockSize =
      platform::kDeviceBlockSize < kBufferSize ? platform::kDeviceBlockSize : kBufferSize;

  // How write failures are handled: kFatal ends the program with run-time
  // error 101 (the streams' default) through FailureHook; kRecord keeps a
  // flag for the caller.
  enum class OnError : uint8_t { kFatal, kRecord };

  // Called with the run-time error code when a stream with OnError::kFatal
  // fails; does not return. The run-time installs its RunTimeError at
  // start-up (RuntimeStartup), so a stream knows nothing above it. While
  // none is installed a failure is only recorded.
  using FailureHandler = void (*)(uint16_t code);
  static FailureHandler FailureHook;

  // Opens the stream on a handle it does not own. Nothing is written.
  void OpenOnHandle(platform::Handle handle);
  // Opens the stream on a file handle that it then owns: Close closes it.
  void OpenOwned(platform::Handle handle);
  // Opens a file for appending, in the platform's way: where texts end at
  // a 1Ah mark (DOS), OpenAppendAfterMark, or Create for a missing file;
  // elsewhere (Linux) the system's append mode puts every write at the
  // file's end, 1Ah is data, and a missing file is created. False when it
  // can be neither opened for writing nor created.
  bool OpenAppend(const ShortString& name);
  // Opens an existing file for appending; when its last 128 bytes hold 1Ah
  // the file is first cut at the first such byte. False when it cannot be
  // opened for writing.
  bool OpenAppendAfterMark(const ShortString& name);
  // Creates the file (emptying an existing one); false on failure.
  bool Create(const ShortString& name);
  // Flushes, then closes the file when the stream owns it. A closed stream
  // may be closed again.
  void Close();
  bool IsOpen() const { return handle_ != platform::kNoHandle; }
  platform::Handle Handle() const { return handle_; }

  void Write(const ShortString& text);
  void Write(TextView text);
  void Write(const char* text);
  void WriteChar(char c);
  void WriteBytes(const char* data, uint16_t count);
  // Text that a line end is to follow: on a device it stays in the buffer
  // until then (or a flush), so that the line goes out in one write.
  void WritePart(const char* data, uint16_t count);
  // The text, then the stream's line end; on a device in one write.
  void WriteLine(TextView text);
  void WriteLine(const char* text);
  void WriteLineEnd();
  // Passes the buffered text to the handle.
  void Flush();

  // Text of other that is still in its buffer goes out before any text of
  // this stream's is taken, so two streams on one terminal (the modem's
  // lines and the -D trace) keep their order. Null: none.
  void SetFlushFirst(TextStream* other) { flush_first_ = other; }

  // The line end written by WriteLine; the platform's by default.
  void SetLineEnd(const char* line_end) { line_end_ = line_end; }
  void SetOnError(OnError mode) { on_error_ = mode; }
  // With OnError::kRecord: some write or flush failed since the stream
  // was opened.
  bool Failed() const { return failed_; }

 private:
  // Records a failure; with OnError::kFatal ends the program with the
  // run-time error code through FailureHook.
  void Fail(uint16_t code);
  // Appends to the buffer, flushing it whenever it fills (and the other
  // stream's first); a device's text is left for the caller to flush.
  void Put(const char* data, uint16_t count);

  platform::Handle handle_ = platform::kNoHandle;
  bool owns_handle_ = false;
  bool is_device_ = false;
  bool failed_ = false;
  OnError on_error_ = OnError::kFatal;
  const char* line_end_ = nullptr;
  TextStream* flush_first_ = nullptr;
  uint16_t used_ = 0;
  char buffer_[kBufferSize];
};

// The run-time library's standard output, on handle 1 from start-up; the
// platform's Terminate closes it after all exit procedures have run.
extern TextStream Output;
