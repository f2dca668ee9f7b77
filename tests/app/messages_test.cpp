#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messages.h"
#include "app/standard_streams.h"
#include "tests/app/process_ending.h"
#include "tests/app/usage_text.h"

namespace {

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
  const std::string box = "\xE2\x94\x80";
  for (size_t at; (at = line.find(box)) != std::string::npos;) line.replace(at, box.size(), "-");
  return line.size();
}

TEST(ShowUsageAndExit, WritesTheUsageToStdErrAndEndsWithTheCode) {
  for (const uint8_t code : {0, 14}) {
    const ProcessEnding ending = RunToEnd([&] { ShowUsageAndExit(code); });
    EXPECT_EQ(ending.exit_code, code);
    EXPECT_EQ(ending.handle2, kExpectedUsage);
    EXPECT_EQ(ending.handle1, "");
  }
}

TEST(ShowUsageAndExit, ExpectedTextHasTheShapeOfTheBanner) {
  // Guards the hand-written expectation itself.
  const std::vector<std::string> lines = Lines(kExpectedUsage);
  // The 22 lines of the banner and two of the Linux long options.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(ScreenWidth(lines[1]), 79u);
  for (const std::string& line : lines) EXPECT_LE(ScreenWidth(line), 79u) << line;
  const std::string box = "\xE2\x94\x80";
  EXPECT_EQ(ScreenWidth(lines[23]), 79u);
  EXPECT_EQ(lines[23].substr(0, box.size() + 6), box + "[v2.2]");
  const std::string credit = lines[23].substr(lines[23].size() - box.size() - 28, 28);
  EXPECT_EQ(credit.front(), '[');
  EXPECT_EQ(credit.back(), ']');
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t number = i + 1;
    const bool trailing_blank = !lines[i].empty() && lines[i].back() == ' ';
    // Line 15's blank belongs to DOS's settings hint, which Linux replaces.
    EXPECT_EQ(trailing_blank, number == 8 || number == 21) << "line " << number;
  }
  EXPECT_EQ(lines[7].substr(lines[7].size() - 3), "8  ");
}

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

TEST(ExitWithMessage, WritesThePlainTextWithOrWithoutUsage) {
  ProcessEnding ending = RunToEnd([] { ExitWithMessage(0, "TELPROBE.INI updated.", false); });
  EXPECT_EQ(ending.exit_code, 0);
  EXPECT_EQ(ending.handle2, "TELPROBE.INI updated.\n");

  ending = RunToEnd([] { ExitWithMessage(14, "Nothing", true); });
  EXPECT_EQ(ending.exit_code, 14);
  EXPECT_EQ(ending.handle2, std::string("Nothing\n") + kExpectedUsage);
}

TEST(ExitWithError, FollowsStdErrToItsDestination) {
  const ProcessEnding ending = RunToEnd([] { ExitWithError(14, "Nothing to do", true); }, true);
  EXPECT_EQ(ending.exit_code, 14);
  EXPECT_EQ(ending.handle2, "");
  EXPECT_EQ(ending.error_file, std::string("Err 14: Nothing to do\n") + kExpectedUsage);
}

TEST(EndRun, WithJsonAnErrorLineOnStandardOutputIsAnObject) {
  const ShortString answer("NO \"CARRIER\"");
  const ShortString command("ATDT\\555");
  Outcome answered = Outcome::Ending(Outcome::Kind::kModemAnswered, 53);
  answered.detail = answer;
  answered.command = command;
  Outcome nothing = Outcome::Error(14, "Nothing to do (no modem commands specified)!", true);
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
      SetErrorFile(ShortString("STDOUT"));
      EndRun(c.outcome, true);
    });
    EXPECT_EQ(json.exit_code, c.exit_code);
    EXPECT_EQ(json.handle1, c.line);
    EXPECT_EQ(json.handle2, "");
  }
  // On standard error the lines stay as they are.
  const ProcessEnding plain = RunToEnd([&] { EndRun(answered, true); });
  EXPECT_EQ(plain.exit_code, 53);
  EXPECT_EQ(plain.handle2, "Err 53: Modem answered \"NO \"CARRIER\"\" to \"ATDT\\555\"\n");
}

}  // namespace
