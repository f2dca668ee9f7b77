#include <gtest/gtest.h>

#include <string>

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

TEST(ShowsControlsVisibly, OnlyForATerminal) {
  const TempDir dir;
  TextStream file;
  ASSERT_TRUE(file.Create(ShortString(dir.File("f").c_str())));
  EXPECT_FALSE(platform::ShowsControlsVisibly(file.Handle()));
  file.Close();
}

}  // namespace
