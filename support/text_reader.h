// TextReader: a buffered input text stream with a 128-byte buffer over the
// platform's file handles, reading a file line by line and telling and
// setting the byte offset of the next character it will deliver.
#pragma once

#include "support/platform/platform.h"
#include "support/short_string.h"
#include "support/types.h"

class TextReader {
 public:
  static constexpr uint16_t kBufferSize = 128;
  // Nothing from this byte on is text.
  static constexpr char kEndOfText = 0x1A;

  // Binds the reader to a file name for later Open calls; the reader itself
  // is left as it is.
  void Bind(TextView name) { name_ = name; }
  // Opens the bound file for reading at its first byte, closing it first
  // when it is open; a UTF-8 byte-order mark there is passed over (editors
  // on other systems write one). False, with the reader closed, when it
  // cannot be opened.
  bool Open();
  // Closes the file when open; a closed reader may be closed again.
  void Close();
  bool IsOpen() const { return handle_ != platform::kNoHandle; }

  // The next line into line: the bytes up to a CR (an LF right after it is
  // consumed too) or a lone LF, the line end consumed. A line longer than
  // 255 bytes yields its first 255, the rest of it is skipped. At the end of
  // the text the line is empty.
  void ReadLine(ShortString& line);
  // No text left: the end of the file, or the end-of-text byte next.
  bool Eof();

  // The byte offset in the file of the next character to be delivered.
  int32_t TextPos();
  // Moves to a byte offset; the next read refills the buffer from there.
  void TextSeek(int32_t offset);

  // On an open reader, a failed read or seek ends the program with run-time
  // error 100; any reading call on a closed reader with run-time error 102.

 private:
  // The next byte into c without consuming it; false at the end of the text.
  bool Peek(char& c);
  void Fill();
  void RequireOpen() const;

  ShortString name_;
  platform::Handle handle_ = platform::kNoHandle;
  uint16_t filled_ = 0;     // bytes the buffer was last filled with
  uint16_t delivered_ = 0;  // of those, bytes already handed out
  bool at_start_ = false;   // nothing read since Open: a mark may come first
  char buffer_[kBufferSize];
};
