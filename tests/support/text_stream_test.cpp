// Output text streams: write-through on a device, buffering on a file,
// appending after an end-of-file mark, creating, and write failures.
#include "support/text_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/runtime.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"

namespace {

using testing::ExitedWithCode;

// Drives a TextStream against scratch files, a pseudo-terminal and /dev/full, and looks at the
// other side to see when text really leaves the buffer. A stream given a handle does not own it,
// so the fixture tests that open one close it after the stream. A failed write ends the process
// with a run-time error unless SetOnError has chosen recording, in which case Failed() reports it.
class TextStreamTest : public testing::Test {
 protected:
  // Runs also after a failed ASSERT has left a test early, and before dir_ removes the files.
  void TearDown() override { stream_.Close(); }
  ShortString NameOf(const char* name) const { return ShortString(dir_.File(name).c_str()); }
  std::string PathOf(const char* name) const { return dir_.File(name); }
  void Put(const char* name, const std::string& content) const { dir_.Write(name, content); }
  std::string Content(const char* name) const { return dir_.Read(name); }
  TempDir dir_;
  TextStream stream_;
};

TEST_F(TextStreamTest, FileTextWaitsInTheBufferUntilFullOrFlushed) {
  ASSERT_TRUE(stream_.Create(NameOf("out")));
  stream_.WriteLine("line");
  EXPECT_EQ(Content("out"), "");
  stream_.Flush();
  EXPECT_EQ(Content("out"), "line\n");
  // The block fills the buffer exactly and still waits there. Only the next character, which finds
  // no room, sends the block out and then stays in the buffer itself.
  const std::string block(TextStream::kBufferSize, 'x');
  stream_.Write(block.c_str());
  EXPECT_EQ(Content("out"), "line\n");
  stream_.WriteChar('y');
  EXPECT_EQ(Content("out"), "line\n" + block);
  stream_.Close();
  EXPECT_EQ(Content("out"), "line\n" + block + "y");
  EXPECT_FALSE(stream_.IsOpen());
  stream_.Close();  // a closed stream may be closed again
}

// Buffered as a pipe is, a terminal's text goes out at the flush that
// comes before every sleep, in one write.
TEST_F(TextStreamTest, DeviceTextWaitsForTheFlush) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  stream_.OpenOnHandle(static_cast<platform::Handle>(pty.slave));
  stream_.SetLineEnd("\r\n");
  stream_.WriteLine("OK");
  pollfd ready = {pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0);
  stream_.Flush();
  ASSERT_EQ(poll(&ready, 1, 5000), 1);
  char got[16] = {};
  ASSERT_GE(read(pty.master, got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "OK");
  stream_.Close();
  // Not owned: closing the stream leaves the handle open.
  EXPECT_NE(fcntl(pty.slave, F_GETFL), -1);
}

// The modem's lines and the -D trace on one terminal (or 2>&1): each
// stream's text goes out before the other's next, so the order holds.
TEST_F(TextStreamTest, StreamsThatMeetKeepTheirOrder) {
  const int fd = open(PathOf("both").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  TextStream other;
  stream_.OpenOnHandle(static_cast<platform::Handle>(fd));
  other.OpenOnHandle(static_cast<platform::Handle>(fd));
  stream_.SetFlushFirst(&other);
  other.SetFlushFirst(&stream_);
  stream_.WriteLine("1");
  other.WriteLine("2");
  other.WriteLine("3");
  stream_.WriteLine("4");
  stream_.Close();
  other.Close();
  close(fd);
  EXPECT_EQ(Content("both"), "1\n2\n3\n4\n");
}

TEST_F(TextStreamTest, AppendFollowsTheOldTextAndCutsAtTheEndOfFileMark) {
  const std::string filler(200, '.');
  // The 202 bytes of "a", mark and filler leave the last 128 starting at offset 74, so the mark at
  // offset 1 is not seen and NEW goes to the end. A mark at the first of exactly 128 bytes is
  // still found and empties the file; with "c" in front it sits at offset 1 of 129 and only "c"
  // remains. Where two marks are in reach, the earlier one cuts.
  struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "NEW"},
      {"old\n", "old\nNEW"},
      {"old\x1A", "oldNEW"},
      {"old\x1A\x1A tail", "oldNEW"},
      // Only the last 128 bytes are searched for the mark.
      {"a\x1A" + filler, "a\x1A" + filler + "NEW"},
      {"a\x1A" + filler + "\x1Az", "a\x1A" + filler + "NEW"},
      {std::string(128, 'b').replace(0, 1, "\x1A"), "NEW"},
      {"c" + std::string(128, 'b').replace(0, 1, "\x1A"), "cNEW"},
  };
  for (const auto& c : cases) {
    Put("log", c.before);
    ASSERT_TRUE(stream_.OpenAppendAfterMark(NameOf("log")));
    stream_.Write("NEW");
    stream_.Close();
    // The size identifies the failing case, as the content holds control characters.
    EXPECT_EQ(Content("log"), c.after) << c.before.size();
  }
}

// Linux: 1Ah is data, and text another writer adds after the open is kept.
TEST_F(TextStreamTest, AppendInTheSystemsAppendMode) {
  Put("log", "old\x1A tail");
  ASSERT_TRUE(stream_.OpenAppend(NameOf("log")));
  // The file had 9 bytes at the open. A position remembered from then would put NEW over the text
  // added here.
  Put("log", "old\x1A tail, more from another program");
  stream_.Write("NEW");
  stream_.Close();
  EXPECT_EQ(Content("log"), "old\x1A tail, more from another programNEW");
  // OpenAppend creates a missing file, while OpenAppendAfterMark refuses one.
  ASSERT_TRUE(stream_.OpenAppend(NameOf("new")));
  stream_.Write("created");
  stream_.Close();
  EXPECT_EQ(Content("new"), "created");
}

// Missing files, missing directories and directories themselves are refused by returning false,
// without a run-time error, and the stream stays closed.
TEST_F(TextStreamTest, AppendFailsWhereNothingCanBeWritten) {
  EXPECT_FALSE(stream_.OpenAppendAfterMark(NameOf("missing")));
  EXPECT_FALSE(stream_.OpenAppend(NameOf("no/such/dir")));
  EXPECT_FALSE(stream_.OpenAppend(ShortString(dir_.Path().c_str())));
  EXPECT_FALSE(stream_.OpenAppendAfterMark(ShortString(dir_.Path().c_str())));
  EXPECT_FALSE(stream_.IsOpen());
}

TEST_F(TextStreamTest, CreateEmptiesAnExistingFile) {
  Put("ini", "old content");
  ASSERT_TRUE(stream_.Create(NameOf("ini")));
  stream_.WriteLine("[Section]");
  stream_.Close();
  EXPECT_EQ(Content("ini"), "[Section]\n");
  EXPECT_FALSE(stream_.Create(NameOf("no/such/dir")));
}

TEST_F(TextStreamTest, RecordedFailureOnAFullDevice) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  stream_.SetOnError(TextStream::OnError::kRecord);
  stream_.OpenOnHandle(static_cast<platform::Handle>(full));
  EXPECT_FALSE(stream_.Failed());
  stream_.Write("x");
  stream_.Flush();
  EXPECT_TRUE(stream_.Failed());
  // A new open starts with a clean record.
  stream_.OpenOnHandle(static_cast<platform::Handle>(full));
  EXPECT_FALSE(stream_.Failed());
  stream_.Close();
  close(full);
}

TEST_F(TextStreamTest, RecordedFailureOfABufferedFileShowsAtFlush) {
  Put("ro", "");
  const int fd = open(PathOf("ro").c_str(), O_RDONLY);
  // Recording must be chosen before the first failing write, which would otherwise end the test
  // program.
  stream_.SetOnError(TextStream::OnError::kRecord);
  stream_.OpenOnHandle(static_cast<platform::Handle>(fd));
  // The handle cannot be written, but the text only enters the buffer here, so the failure is not
  // known until the flush.
  stream_.Write("x");
  EXPECT_FALSE(stream_.Failed());
  stream_.Flush();
  EXPECT_TRUE(stream_.Failed());
  stream_.Close();
  close(fd);
}

TEST(TextStreamDeathTest, FatalWriteFailureIsRunTimeError101) {
  EXPECT_EXIT(
      {
        // The run-time's start-up makes its RunTimeError the streams' hook.
        RuntimeStartup();
        TextStream s;
        s.OpenOnHandle(static_cast<platform::Handle>(open("/dev/full", O_WRONLY)));
        s.WriteLine("lost");
        s.Flush();
      },
      ExitedWithCode(101), "^telprobe: /dev/full: No space left on device\nRuntime error 101: disk write error\n$");
}

TEST(TextStreamDeathTest, WriteToAClosedStreamIsRunTimeError102) {
  EXPECT_EXIT(
      {
        RuntimeStartup();
        TextStream s;
        s.Write("x");
      },
      ExitedWithCode(102), "^Runtime error 102: file not open\n$");
}

}  // namespace
