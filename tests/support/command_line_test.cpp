// The command tail rebuilt from split arguments, and the program's path.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"

namespace {

std::string TailOf(std::vector<std::string> args) {
  args.insert(args.begin(), "telprobe");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  host::SetArguments(static_cast<int>(args.size()), argv.data());
  ShortString tail;
  platform::CommandTail(tail);
  return std::string(tail.Data(), tail.Length());
}

TEST(CommandTail, RebuiltSoTheTokenizerYieldsTheShellsArguments) {
  struct {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"ATZ"}, "ATZ"},
      {{"-P2", "ATZ", "ATI4"}, "-P2 ATZ ATI4"},
      {{"ATDT 555 1234"}, "\"ATDT 555 1234\""},
      {{"a\tb"}, "\"a\tb\""},
      {{""}, "\"\""},
      {{"ATZ", "", "ATI"}, "ATZ \"\" ATI"},
      {{"AT\"X\""}, "AT\"X\""},
      {{"\"AT\""}, "\"\"AT\"\""},
      {{"+++"}, "+++"},
  };
  for (const auto& c : cases) EXPECT_EQ(TailOf(c.args), c.tail) << c.tail;
}

TEST(CommandTail, FullLengthIsKept) {
  const std::string a(127, 'a');
  const std::string b(127, 'b');
  EXPECT_EQ(TailOf({a, b}), a + " " + b);  // 255 characters
}

TEST(CommandTailDeathTest, LongerCommandLineIsRefusedNotCut) {
  const std::string a(127, 'a');
  // Two quotes make the tail 257 characters.
  EXPECT_EXIT(TailOf({a, "b " + std::string(125, 'b')}), testing::ExitedWithCode(1),
              "^telprobe: the command line is too long \\(257 characters of arguments, at most 255\\)\n$");
  EXPECT_EXIT(TailOf({std::string(256, 'x')}), testing::ExitedWithCode(1), "too long");
}

TEST(ProgramPath, IsTheResolvedExecutable) {
  TailOf({});
  ShortString path;
  platform::ProgramPath(path);
  char expected[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", expected), nullptr);
  EXPECT_EQ(std::string(path.Data(), path.Length()), expected);
  EXPECT_EQ(path[0], platform::DirectorySeparator());
}

}  // namespace
