#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/visible_controls.h"
#include "support/platform/platform.h"
#include "tests/common/temp_dir.h"

namespace {

// What WriteLineVisibly writes for line, read back from a file.
std::string Shown(const std::string& line) {
  const TempDir dir;
  const std::string path = dir.File("out");
  TextStream stream;
  EXPECT_TRUE(stream.Create(ShortString(path.c_str())));
  WriteLineVisibly(stream, ShortString(line.data(), line.size()));
  stream.Close();
  return ReadWholeFile(path);
}

TEST(WriteLineVisibly, ControlBytesAreShownTextPasses) {
  const struct {
    std::string line, shown;
  } cases[] = {
      {"OK", "OK\n"},
      {"", "\n"},
      // Clear screen, a window title, a cursor report request.
      {"\x1B[2J", "<1B>[2J\n"},
      {"\x1B]0;owned\x07", "<1B>]0;owned<07>\n"},
      {"\x1B[6n", "<1B>[6n\n"},
      {std::string("a\0b", 3), "a<00>b\n"},
      // What a terminal shows harmlessly passes.
      {"A\rB\tC\bD", "A\rB\tC\bD\n"},
      {"\x7F", "<7F>\n"},
      // 8-bit C1 controls, alone or where no UTF-8 sequence allows them.
      {"\x9B" "2J", "<9B>2J\n"},
      {"\x80\x9F", "<80><9F>\n"},
      {"\xE0\x9B" "1", "\xE0<9B>1\n"},
      {"\xC3", "\xC3\n"},
      // The C1 controls as UTF-8 encodes them.
      {"\xC2\x9B" "2J", "<C2><9B>2J\n"},
      {"\xC2\x85", "<C2><85>\n"},
      // UTF-8 text, continuation bytes 80h-9Fh included, and Latin-1 bytes.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6\n"},
      {"\xC2\xA0\xFF\xE9", "\xC2\xA0\xFF\xE9\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.line), c.shown) << c.shown;
}

TEST(WriteLineVisibly, FullLengthLineOfControlsIsShownWhole) {
  const std::string line(255, '\x1B');
  std::string shown;
  for (int i = 0; i < 255; ++i) shown += "<1B>";
  EXPECT_EQ(Shown(line), shown + "\n");
}

// What one VisibleLine writes for the line given in pieces.
std::string ShownInPieces(const std::vector<std::string>& pieces) {
  const TempDir dir;
  const std::string path = dir.File("out");
  TextStream stream;
  EXPECT_TRUE(stream.Create(ShortString(path.c_str())));
  VisibleLine visible;
  for (const std::string& piece : pieces) visible.Write(stream, ShortString(piece.data(), piece.size()));
  visible.End(stream);
  stream.Close();
  return ReadWholeFile(path);
}

TEST(VisibleLine, ACharacterCutByAPieceEndIsJudgedWhole) {
  // Characters of two to four bytes whose later bytes alone would be shown
  // (80h-9Fh), a C1 control, sequences that break off, and a cut lead
  // byte at the line's very end.
  const std::string line =
      "\xE2\x82\xAC|\xF0\x9F\x93\xB6|\xC3\x9C|\xC2\x9B|\xE0\x9B" "1|\xF0\x9F" "A|\xE2\xE2\x82\xAC|\xF0\x9F\x93";
  const std::string whole = Shown(line);
  ASSERT_EQ(whole,
            "\xE2\x82\xAC|\xF0\x9F\x93\xB6|\xC3\x9C|<C2><9B>|\xE0<9B>1|\xF0<9F>A|\xE2\xE2\x82\xAC|\xF0<9F><93>\n");
  for (size_t cut = 0; cut <= line.size(); ++cut) {
    EXPECT_EQ(ShownInPieces({line.substr(0, cut), line.substr(cut)}), whole) << "cut at " << cut;
    // A one-byte piece between: a four-byte character spread over three.
    if (cut < line.size()) {
      EXPECT_EQ(ShownInPieces({line.substr(0, cut), line.substr(cut, 1), line.substr(cut + 1)}), whole)
          << "cut at " << cut << " and " << cut + 1;
    }
  }
}

TEST(VisibleLine, EachLineStartsAfresh) {
  // A cut character at one line's end is not completed by the next line.
  const TempDir dir;
  const std::string path = dir.File("out");
  TextStream stream;
  ASSERT_TRUE(stream.Create(ShortString(path.c_str())));
  VisibleLine visible;
  visible.Write(stream, ShortString("a\xE2\x82"));
  visible.End(stream);
  visible.Write(stream, ShortString("\x82"));
  visible.End(stream);
  stream.Close();
  EXPECT_EQ(ReadWholeFile(path), "a\xE2<82>\n<82>\n");
}

TEST(ShowsControlsVisibly, OnlyForATerminal) {
  const TempDir dir;
  TextStream file;
  ASSERT_TRUE(file.Create(ShortString(dir.File("f").c_str())));
  EXPECT_FALSE(platform::ShowsControlsVisibly(file.Handle()));
  file.Close();
}

}  // namespace
