/*
 * Checks the ways the program ends with a message: usage, error line, plain message and JSON
 * object. Each call runs under RunToEnd, which reports the exit code and what reached handle 1,
 * handle 2 and the error file, so a text on the wrong stream fails as well as a wrong text. The
 * usage is compared with kExpectedUsage, and one test checks the form of that expectation itself,
 * with the help of Lines and ScreenWidth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messages.h"
#include "app/standard_streams.h"
#include "tests/app/process_ending.h"
#include "tests/app/usage_text.h"

namespace {

// Splits at each line end and drops it, so "a\n\nb\n" gives "a", "" and "b". Text after the last
// line end is not returned but fails the test: for "a\nb" start stops at 2 while the size is 3.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// Characters on screen: the three-byte box line counts as one.
size_t ScreenWidth(std::string line) {
  // Each box character shrinks from three bytes to one, so the box followed by "[v2.2]" counts 7,
  // not 9. Other multi-byte characters would still count by their bytes.
  const std::string box = "\xE2\x94\x80";
  for (size_t at; (at = line.find(box)) != std::string::npos;) line.replace(at, box.size(), "-");
  return line.size();
}

// Neither the text nor the stream depends on the code: usage that was asked for (0) also goes to
// handle 2.
TEST(ShowUsageAndExit, WritesTheUsageToStdErrAndEndsWithTheCode) {
  for (const uint8_t code : {0, 14}) {
    const ProcessEnding ending = RunToEnd([&] { ShowUsageAndExit(code); });
    EXPECT_EQ(ending.exit_code, code);
    EXPECT_EQ(ending.handle2, kExpectedUsage);
    EXPECT_EQ(ending.handle1, "");
  }
}

TEST(ShowUsageAndExit, ExpectedTextHasTheShapeOfTheBannerAndLinuxWords) {
  // Guards the hand-written expectation itself.
  const std::vector<std::string> lines = Lines(kExpectedUsage);
  // An ASSERT, because the indexes below are valid only when the lines are there.
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "");
  const std::string box = "\xE2\x94\x80";
  // The frame is the second line, after the empty one, and the last.
  for (const size_t framed : {size_t{1}, lines.size() - 1}) {
    EXPECT_EQ(ScreenWidth(lines[framed]), 79u);
    EXPECT_EQ(lines[framed].substr(0, box.size()), box);
    EXPECT_EQ(lines[framed].substr(lines[framed].size() - box.size()), box);
  }
  EXPECT_EQ(lines.back().substr(0, box.size() + 6), box + "[v2.2]");
  const std::string text = kExpectedUsage;
  for (const std::string& line : lines) {
    EXPECT_LE(ScreenWidth(line), 79u) << line;
    // The test for empty comes first because back() needs at least one character.
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "a trailing blank: " << line;
  }
  // Linux's name and files, none of DOS's.
  for (const char* dos : {"DOS", "TELPROBE.EXE", "TELPROBE.TXT", "TELPROBE.ERR", "to .INI"}) {
    EXPECT_EQ(text.find(dos), std::string::npos) << dos;
  }
  for (const char* linux : {"    telprobe [switches]", "-Etelprobe.err for telprobe.err", "   -D[-] ",
                            "   -R[-] ", "--help", "--version", "--json", "--wait=<secs>", "--rtscts",
                            "'man telprobe'", "TELPROBE.INI is looked for"}) {
    EXPECT_NE(text.find(linux), std::string::npos) << linux;
  }
}

// The code has no leading zeros (5) and reaches the largest uint8_t (255). An empty text still
// leaves the colon and blank.
TEST(ExitWithError, WritesOneErrLineWithTheCodeInShortestDecimal) {
  struct ErrorCase {
    uint8_t code;
    const char* text;
    const char* line;
  };
  const ErrorCase cases[] = {
      {21, "Modem not receiving", "Err 21: Modem not receiving\n"},
      {5, "x", "Err 5: x\n"},
      {255, "", "Err 255: \n"},
      {100, "Failed writing to /opt/TELPROBE.INI", "Err 100: Failed writing to /opt/TELPROBE.INI\n"},
  };
  for (const ErrorCase& c : cases) {
    const ProcessEnding ending = RunToEnd([&] { ExitWithError(c.code, c.text, false); });
    EXPECT_EQ(ending.exit_code, c.code);
    EXPECT_EQ(ending.handle2, c.line);
  }
}

TEST(ExitWithError, PutsTheUsageAfterTheLineAndKeepsTheErrorsCode) {
  const ProcessEnding ending = RunToEnd([] { ExitWithError(12, "Invalid switch : -X", true); });
  EXPECT_EQ(ending.exit_code, 12);
  EXPECT_EQ(ending.handle2, std::string("Err 12: Invalid switch : -X\n") + kExpectedUsage);
}

// Unlike ExitWithError, no "Err" and code come before the text, even when the code is not 0.
TEST(ExitWithMessage, WritesThePlainTextWithOrWithoutUsage) {
  ProcessEnding ending = RunToEnd([] { ExitWithMessage(0, "TELPROBE.INI updated.", false); });
  EXPECT_EQ(ending.exit_code, 0);
  EXPECT_EQ(ending.handle2, "TELPROBE.INI updated.\n");

  ending = RunToEnd([] { ExitWithMessage(14, "Nothing", true); });
  EXPECT_EQ(ending.exit_code, 14);
  EXPECT_EQ(ending.handle2, std::string("Nothing\n") + kExpectedUsage);
}

// With StdErr on a file, the error line and the usage both move there, and nothing is left on
// handle 2.
TEST(ExitWithError, FollowsStdErrToItsDestination) {
  const ProcessEnding ending = RunToEnd([] { ExitWithError(14, "Nothing to do", true); }, true);
  EXPECT_EQ(ending.exit_code, 14);
  EXPECT_EQ(ending.handle2, "");
  EXPECT_EQ(ending.error_file, std::string("Err 14: Nothing to do\n") + kExpectedUsage);
}

// The answer holds quotes and the command a backslash, so the object is valid only if both are
// escaped: ATDT\555 becomes ATDT\\555.
TEST(EndRun, WithJsonAnErrorLineOnStandardOutputIsAnObject) {
  const ShortString answer("NO \"CARRIER\"");
  const ShortString command("ATDT\\555");
  Outcome answered = Outcome::Ending(Outcome::Kind::kModemAnswered, 53);
  answered.detail = answer;
  answered.command = command;
  Outcome nothing = Outcome::Error(14, "Nothing to do (no modem commands specified)!", true);
  // A plain message is no error, so its object has no "error" member.
  Outcome updated = Outcome::Ending(Outcome::Kind::kMessage, 0);
  updated.text = "TELPROBE.INI updated.";
  const struct {
    Outcome outcome;
    int exit_code;
    const char* line;
  } cases[] = {
      {Outcome::Error(30, "Telprobe aborted after command timeout"), 30,
       "{\"error\":30,\"message\":\"Telprobe aborted after command timeout\"}\n"},
      {answered, 53,
       "{\"error\":53,\"message\":\"Modem answered \\\"NO \\\"CARRIER\\\"\\\" to \\\"ATDT\\\\555\\\"\"}\n"},
      // The usage is for a reader, not for a JSON consumer.
      {nothing, 14, "{\"error\":14,\"message\":\"Nothing to do (no modem commands specified)!\"}\n"},
      {updated, 0, "{\"message\":\"TELPROBE.INI updated.\"}\n"},
  };
  for (const auto& c : cases) {
    const ProcessEnding json = RunToEnd([&] {
      // Puts StdErr on standard output, where a JSON consumer reads; this is what turns the line
      // into an object.
      SetErrorFile(ShortString("STDOUT"));
      EndRun(c.outcome, true);
    });
    EXPECT_EQ(json.exit_code, c.exit_code);
    EXPECT_EQ(json.handle1, c.line);
    EXPECT_EQ(json.handle2, "");
  }
  // On standard error the lines stay as they are.
  const ProcessEnding plain = RunToEnd([&] { EndRun(answered, true); });
  // The JSON flag is set here too, but StdErr is still handle 2, so the line stays plain and its
  // quotes are not escaped.
  EXPECT_EQ(plain.exit_code, 53);
  EXPECT_EQ(plain.handle2, "Err 53: Modem answered \"NO \"CARRIER\"\" to \"ATDT\\555\"\n");
}

}  // namespace
