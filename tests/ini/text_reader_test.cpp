// TextReader: line splitting, the end of the text, and positions that stay
// exact across refills of the 128-byte buffer.
#include "support/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

std::string Str(const ShortString& s) { return std::string(s.Data(), s.Length()); }

// Every line up to the end of the text.
std::vector<std::string> ReadAll(TextReader& reader) {
  std::vector<std::string> lines;
  ShortString line;
  while (!reader.Eof()) {
    reader.ReadLine(line);
    lines.push_back(Str(line));
  }
  return lines;
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// A case prints as its bytes, in test listings and failures alike.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.bytes); }

class TextReaderLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextReaderLines, SplitsAsExpected) {
  TempDir dir;
  TextReader reader;
  reader.Bind(dir.Write("f.txt", GetParam().bytes).c_str());
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(ReadAll(reader), GetParam().lines);
  // Past the end every line is empty and the end stays.
  ShortString line("x");
  reader.ReadLine(line);
  EXPECT_TRUE(line.Empty());
  EXPECT_TRUE(reader.Eof());
  reader.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextReaderLines,
    ::testing::Values(
        LinesCase{"CrLf", "a\r\nbc\r\n", {"a", "bc"}},
        LinesCase{"LoneLf", "a\nbc\n", {"a", "bc"}},
        LinesCase{"LoneCr", "a\rbc\r", {"a", "bc"}},
        LinesCase{"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
        LinesCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
        LinesCase{"BlankLines", "\r\n\r\na\r\n", {"", "", "a"}},
        LinesCase{"LastLineWithoutEnd", "a\r\nlast", {"a", "last"}},
        LinesCase{"EmptyFile", "", {}},
        LinesCase{"EndOfTextInLine", std::string("ab\x1A" "cd\r\nef\r\n"), {"ab"}},
        LinesCase{"EndOfTextAtLineStart", std::string("ab\r\n\x1A" "cd\r\n"), {"ab"}},
        LinesCase{"LongLineCut", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
        LinesCase{"NulIsText", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        LinesCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[a]\r\nb\r\n", {"[a]", "b"}},
        LinesCase{"ByteOrderMarkOnlyAtTheStart", "a\r\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},
        LinesCase{"PartOfAMarkIsText", "\xEF\xBBx", {"\xEF\xBBx"}},
        LinesCase{"MarkAlone", "\xEF\xBB\xBF", {}}),
    [](const auto& info) { return info.param.name; });

// Lines placed so that line ends and the CR LF pair straddle the buffer's
// refills; each recorded position must lead back to the same line.
TEST(TextReader, PositionsSurviveRefillsAndSeeks) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int n = 0; n < 40; ++n) {
    lines.push_back(std::string(static_cast<size_t>(n * 7 % 61), static_cast<char>('a' + n % 26)));
    bytes += lines.back() + "\r\n";
  }
  // A CR as the buffer's last byte and its LF as the next fill's first.
  const size_t pad = (2 * TextReader::kBufferSize - bytes.size() % TextReader::kBufferSize - 2) %
                     TextReader::kBufferSize;
  lines.push_back(std::string(pad, 'p'));
  bytes += lines.back() + "\r\n";
  ASSERT_EQ(bytes.size() % TextReader::kBufferSize, 0u);
  std::string split(127, 'q');
  split += "\r\nafter";
  bytes += split;
  lines.push_back(std::string(127, 'q'));
  lines.push_back("after");

  TempDir dir;
  TextReader reader;
  reader.Bind(dir.Write("f.txt", bytes).c_str());
  ASSERT_TRUE(reader.Open());
  std::vector<int32_t> starts;
  std::vector<std::string> read;
  ShortString line;
  while (!reader.Eof()) {
    starts.push_back(reader.TextPos());
    reader.ReadLine(line);
    read.push_back(Str(line));
  }
  EXPECT_EQ(read, lines);
  EXPECT_EQ(reader.TextPos(), static_cast<int32_t>(bytes.size()));

  int32_t expected = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(starts[i], expected) << "line " << i;
    expected += static_cast<int32_t>(lines[i].size()) + 2;
  }
  for (size_t i = lines.size(); i-- > 0;) {
    reader.TextSeek(starts[i]);
    EXPECT_EQ(reader.TextPos(), starts[i]);
    reader.ReadLine(line);
    EXPECT_EQ(Str(line), lines[i]) << "line " << i;
  }
  reader.Close();
}

// Positions count the mark's bytes: they are offsets in the file.
TEST(TextReader, PositionsAfterAByteOrderMarkAreFileOffsets) {
  TempDir dir;
  TextReader reader;
  reader.Bind(dir.Write("f.txt", "\xEF\xBB\xBF" "ab\r\ncd\r\n").c_str());
  ASSERT_TRUE(reader.Open());
  ShortString line;
  reader.ReadLine(line);
  EXPECT_EQ(Str(line), "ab");
  EXPECT_EQ(reader.TextPos(), 7);
  reader.TextSeek(7);
  reader.ReadLine(line);
  EXPECT_EQ(Str(line), "cd");
  reader.Close();
}

TEST(TextReader, SeekBackFromEndOfTextReadsAgain) {
  TempDir dir;
  TextReader reader;
  reader.Bind(dir.Write("f.txt", std::string("ab\r\n\x1A")).c_str());
  ASSERT_TRUE(reader.Open());
  ShortString line;
  reader.ReadLine(line);
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.TextPos(), 4);
  reader.TextSeek(0);
  EXPECT_FALSE(reader.Eof());
  reader.ReadLine(line);
  EXPECT_EQ(Str(line), "ab");
  reader.Close();
}

TEST(TextReader, OpenAgainStartsOverAndMissingFileFails) {
  TempDir dir;
  TextReader reader;
  reader.Bind(dir.Write("f.txt", "one\r\ntwo\r\n").c_str());
  ASSERT_TRUE(reader.Open());
  ShortString line;
  reader.ReadLine(line);
  reader.ReadLine(line);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.TextPos(), 0);
  reader.ReadLine(line);
  EXPECT_EQ(Str(line), "one");

  reader.Bind(dir.File("missing.txt").c_str());
  EXPECT_FALSE(reader.Open());
  EXPECT_FALSE(reader.IsOpen());
  reader.Close();
}

// A FIFO without a writer would hold the open for good, a device such as
// /dev/zero would never end: only a regular file is read.
TEST(TextReader, OpensOnlyARegularFile) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.File("zero").c_str()), 0);
  TextReader reader;
  for (const std::string& name : {fifo, dir.File("zero"), dir.Path()}) {
    reader.Bind(name.c_str());
    EXPECT_FALSE(reader.Open()) << name;
  }
}

}  // namespace
