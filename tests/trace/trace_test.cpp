// The debug trace: the port hands over the bytes exactly as they went over
// the line, and DebugTrace spells them out with a time stamp and a marker.

#include <string>
#include <vector>

#include "app/debug_trace.h"
#include "gtest/gtest.h"
#include "serial/serial_port.h"
#include "tests/common/port_lines.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_port.h"

namespace {

// Plays scripted input through SerialPort::ReadLine and checks what the port reports to its trace,
// then feeds fixed bytes to DebugTrace and checks the text written. PlayedPort replaces only the
// source of characters, so the assembly of lines and the calls to Received come from the base
// class. RecordingTrace keeps the calls in order as events, marked '>' for sent and '<' for
// received. TraceOutput collects what DebugTrace writes through a scratch file.
struct Event {
  char kind;
  std::string bytes;
  bool timed_out;
};

class RecordingTrace final : public PortTrace {
 public:
  void Sent(TextView bytes) override { events.push_back({'>', Text(bytes), false}); }
  void Received(TextView bytes, bool timed_out) override {
    events.push_back({'<', Text(bytes), timed_out});
  }
  static std::string Text(TextView s) { return std::string(s.Data(), s.Length()); }
  std::vector<Event> events;
};

TEST(PortTrace, ReceivedLinesKeepTheirLineEndsAndTimeOutsAreMarked) {
  TestPort port;
  port.Play(std::string("ATZ\r\r\nOK\r\nAB", 12));
  RecordingTrace trace;
  port.Trace = &trace;
  EXPECT_EQ(RecordingTrace::Text(NextLine(port)), "ATZ");
  EXPECT_EQ(RecordingTrace::Text(NextLine(port)), "OK");
  EXPECT_EQ(RecordingTrace::Text(NextLine(port)), "AB");
  ASSERT_EQ(trace.events.size(), 3u);
  EXPECT_EQ(trace.events[0].bytes, "ATZ\r\r\n");
  EXPECT_FALSE(trace.events[0].timed_out);
  EXPECT_EQ(trace.events[1].bytes, "OK\r\n");
  EXPECT_EQ(trace.events[2].bytes, "AB");
  EXPECT_TRUE(trace.events[2].timed_out);
}

TEST(PortTrace, LineLongerThanALineKeepsEveryByteInPieces) {
  // The CR LF straddles the cut: the trace keeps them where they came.
  std::string long_line(254, 'x');
  long_line += "\r\n";
  const std::string longer = std::string(300, 'y') + "\r\n";
  TestPort port;
  port.Play(long_line + longer + "OK\r\n");
  RecordingTrace trace;
  port.Trace = &trace;
  while (RecordingTrace::Text(NextLine(port)) != "OK") ASSERT_FALSE(port.TimedOut);
  ASSERT_EQ(trace.events.size(), 5u);
  EXPECT_EQ(trace.events[0].bytes, long_line.substr(0, 255));
  EXPECT_EQ(trace.events[1].bytes, "\n");
  EXPECT_EQ(trace.events[2].bytes, longer.substr(0, 255));
  EXPECT_EQ(trace.events[3].bytes, longer.substr(255));
  EXPECT_EQ(trace.events[4].bytes, "OK\r\n");
  for (const Event& e : trace.events) EXPECT_FALSE(e.timed_out);
}

TEST(PortTrace, NoTraceChangesNothing) {
  TestPort port;
  port.Play("OK\r\n");
  EXPECT_EQ(RecordingTrace::Text(NextLine(port)), "OK");
  EXPECT_FALSE(port.TimedOut);
}

std::string TraceOutput(void (*write)(DebugTrace&)) {
  const TempDir dir;
  const std::string path = dir.File("trace");
  const platform::Handle handle = platform::CreateFile(ShortString(path.c_str()));
  EXPECT_NE(handle, platform::kNoHandle);
  TextStream stream;
  stream.OpenOnHandle(handle);
  stream.SetLineEnd("\n");
  DebugTrace trace(stream);
  write(trace);
  stream.Flush();
  platform::CloseFile(handle);
  return ReadWholeFile(path);
}

// Drops the leading time stamp ("<digits> ms ").
std::string WithoutTime(const std::string& line) {
  // The time differs from run to run, so only its form is checked: at least one digit, then " ms
  // ".
  size_t i = 0;
  while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) ++i;
  EXPECT_GT(i, 0u) << line;
  EXPECT_EQ(line.substr(i, 4), " ms ") << line;
  return line.substr(i + 4);
}

TEST(DebugTrace, SpellsOutBytesOutsidePrintableAscii) {
  // The received bytes are given with their length, 8, because a zero byte among them would end a
  // plain C string. The literal is split after \xFF since the following A is a hex digit and would
  // join the escape.
  std::string out = TraceOutput([](DebugTrace& t) {
    t.Sent("ATZ\r\n");
    t.Received(ShortString("\xFF" "A\x00\x1A~ \r\n", 8), false);
    t.Received("", true);
  });
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text ended by a newline counts as a line, so a record without its line end would be
  // missing from the count.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(WithoutTime(lines[0]), "> ATZ<CR><LF>");
  EXPECT_EQ(WithoutTime(lines[1]), "< <FF>A<00><1A>~ <CR><LF>");
  // The two blanks are the one after the marker and the one before the time-out note, with no
  // bytes between them.
  EXPECT_EQ(WithoutTime(lines[2]), "<  [time-out]");
}

}  // namespace
