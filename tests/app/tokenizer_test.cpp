#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/platform/host/host.h"

namespace {

// Every argument up to the first empty one, which ends the arguments.
std::vector<std::string> Arguments(const std::string& tail) {
  CommandLine line;
  line.SetCommandTail(ShortString(tail.data(), tail.size()));
  std::vector<std::string> found;
  for (ShortString a = line.NextArgument(); !a.Empty(); a = line.NextArgument()) {
    found.emplace_back(a.Data(), a.Length());
  }
  return found;
}

struct TokenCase {
  const char* tail;
  std::vector<std::string> arguments;
};

TEST(NextArgument, SplitsTheTailAsTheShellUserWroteIt) {
  const TokenCase cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"  ATZ \t\t ATI3\t", {"ATZ", "ATI3"}},
      {"\"ATDT 555 1234\" ATH", {"ATDT 555 1234", "ATH"}},
      {"\"\tA \" B", {"\tA ", "B"}},
      // A quote that does not open the argument is an ordinary character,
      // and a blank still ends the argument.
      {"AT\"Z\"", {"AT\"Z\""}},
      {"AT\"D 5\"", {"AT\"D", "5\""}},
      {"\"AT\"Z", {"AT", "Z"}},
      {"\"AT\"\"Z\"", {"AT", "Z"}},
      {"ATZ \"\" ATI", {"ATZ"}},
      {"\"\"", {}},
      {"ATZ \"ATDT 12", {"ATZ", "ATDT 12"}},
      {"ATZ \"", {"ATZ"}},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(Arguments(c.tail), c.arguments) << "tail [" << c.tail << "]";
  }
}

TEST(NextArgument, StaysEmptyOnceTheTailIsUsedUp) {
  CommandLine line;
  // 255 characters: the cursor must be able to stand past the last one.
  const std::string full(255, 'A');
  line.SetCommandTail(ShortString(full.data(), full.size()));
  EXPECT_EQ(line.NextArgument().Length(), 255);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(line.NextArgument().Empty());

  const std::string unclosed = "\"" + std::string(254, 'B');
  line.SetCommandTail(ShortString(unclosed.data(), unclosed.size()));
  EXPECT_EQ(line.NextArgument(), ShortString(std::string(254, 'B').c_str()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(line.NextArgument().Empty());
}

TEST(NextArgument, AfterAnEmptyQuotedArgumentTheScanGoesOn) {
  CommandLine line;
  // Callers stop at the empty argument; the tokenizer itself keeps its place.
  line.SetCommandTail("ATZ \"\" ATI");
  EXPECT_EQ(line.NextArgument(), "ATZ");
  EXPECT_TRUE(line.NextArgument().Empty());
  EXPECT_EQ(line.NextArgument(), "ATI");
}

TEST(NextArgument, GivesAnUnreadArgumentOnceMore) {
  CommandLine line;
  line.SetCommandTail("-P2 ATZ ATI");
  EXPECT_EQ(line.NextArgument(), "-P2");
  EXPECT_EQ(line.NextArgument(), "ATZ");
  line.Unread();
  EXPECT_EQ(line.NextArgument(), "ATZ");
  EXPECT_EQ(line.NextArgument(), "ATI");
  line.Unread();
  EXPECT_EQ(line.NextArgument(), "ATI");
  EXPECT_TRUE(line.NextArgument().Empty());
}

TEST(CommandLine, YieldsTheHostsArgumentsUnsplit) {
  CommandLine line;
  char program[] = "telprobe";
  char a1[] = "-P2";
  char a2[] = "AT+COPS=1,0,\"Vodafone DE\"";
  char a3[] = "\"ATDT 555\"";
  char a4[] = "\"";
  char a5[] = "";
  char a6[] = "ATH";
  char* argv[] = {program, a1, a2, a3, a4, a5, a6, nullptr};
  host::SetArguments(7, argv);
  line.Init();
  EXPECT_EQ(line.NextArgument(), "-P2");
  EXPECT_EQ(line.NextArgument(), "AT+COPS=1,0,\"Vodafone DE\"");
  EXPECT_EQ(line.NextArgument(), "\"ATDT 555\"");
  EXPECT_EQ(line.NextArgument(), "\"");
  // The empty one is skipped, and numbers count it.
  EXPECT_EQ(line.NextArgument(), "ATH");
  EXPECT_EQ(line.ArgumentNumber(), 6);
  EXPECT_TRUE(line.NextArgument().Empty());
  // A tail set afterwards is split by the tokenizer again.
  line.SetCommandTail("\"ATDT 555\" ATH");
  EXPECT_EQ(line.NextArgument(), "ATDT 555");
  EXPECT_EQ(line.NextArgument(), "ATH");
}

}  // namespace
