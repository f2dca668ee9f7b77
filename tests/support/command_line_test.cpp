// The host's split arguments, handed out one at a time, and the program's path.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"

namespace {

// Keeps the strings alive: the host keeps argv itself, as a process does.
struct Argv {
  explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
    storage.insert(storage.begin(), "telprobe");
    for (auto& a : storage) pointers.push_back(a.data());
    pointers.push_back(nullptr);
  }
  void Hand() { host::SetArguments(static_cast<int>(storage.size()), pointers.data()); }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// Every argument the platform hands out, up to the first false.
std::vector<std::string> ArgumentsOf(std::vector<std::string> args) {
  static std::unique_ptr<Argv> kept;
  kept = std::make_unique<Argv>(std::move(args));
  kept->Hand();
  std::vector<std::string> found;
  ShortString argument;
  for (uint16_t n = 1; platform::Argument(n, argument); ++n) found.emplace_back(argument.Data(), argument.Length());
  EXPECT_TRUE(argument.Empty());
  return found;
}

TEST(Argument, EachExactlyAsTheShellGaveIt) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"ATZ"},
      {"-P2", "ATZ", "ATI4"},
      {"AT+COPS=1,0,\"Vodafone DE\""},
      {"\"ATDT 555\"", "a\tb", " lead", "trail "},
      {"\""},
      {"ATZ", "", "ATI"},
      {std::string(255, 'x')},
  };
  for (const auto& args : cases) EXPECT_EQ(ArgumentsOf(args), args);
}

TEST(CommandTail, HostHasNoneSoTheArgumentsComeSplit) {
  ArgumentsOf({"ATZ"});
  ShortString tail("stale");
  EXPECT_FALSE(platform::CommandTail(tail));
  EXPECT_TRUE(tail.Empty());
}

TEST(ArgumentDeathTest, LongerArgumentIsRefusedNotCut) {
  EXPECT_EXIT(ArgumentsOf({"ATZ", std::string(256, 'x')}), testing::ExitedWithCode(1),
              "^telprobe: argument 2 is too long \\(256 characters, at most 255\\)\n$");
  // There is no limit on the line as a whole.
  EXPECT_EQ(ArgumentsOf({std::string(255, 'a'), std::string(255, 'b')}).size(), 2u);
  // An empty argument is skipped, not the end: what follows is checked too.
  EXPECT_EXIT(ArgumentsOf({"ATZ", "", std::string(300, 'x')}), testing::ExitedWithCode(1),
              "^telprobe: argument 3 is too long \\(300 characters, at most 255\\)\n$");
}

TEST(ProgramPath, IsTheResolvedExecutable) {
  ArgumentsOf({});
  ShortString path;
  platform::ProgramPath(path);
  char expected[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", expected), nullptr);
  EXPECT_EQ(std::string(path.Data(), path.Length()), expected);
  EXPECT_EQ(path[0], platform::DirectorySeparator());
}

}  // namespace
