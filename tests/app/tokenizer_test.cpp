#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/platform/host/host.h"

namespace {

// Every argument up to the first empty one, which ends the arguments.
std::vector<std::string> Arguments(const std::string& tail) {
  SetCommandTail(ShortString(tail.data(), tail.size()));
  std::vector<std::string> found;
  for (ShortString a = NextArgument(); !a.Empty(); a = NextArgument()) {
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
  // 255 characters: the cursor must be able to stand past the last one.
  const std::string full(255, 'A');
  SetCommandTail(ShortString(full.data(), full.size()));
  EXPECT_EQ(NextArgument().Length(), 255);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(NextArgument().Empty());

  const std::string unclosed = "\"" + std::string(254, 'B');
  SetCommandTail(ShortString(unclosed.data(), unclosed.size()));
  EXPECT_EQ(NextArgument(), ShortString(std::string(254, 'B').c_str()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(NextArgument().Empty());
}

TEST(NextArgument, AfterAnEmptyQuotedArgumentTheScanGoesOn) {
  // Callers stop at the empty argument; the tokenizer itself keeps its place.
  SetCommandTail("ATZ \"\" ATI");
  EXPECT_EQ(NextArgument(), "ATZ");
  EXPECT_TRUE(NextArgument().Empty());
  EXPECT_EQ(NextArgument(), "ATI");
}

TEST(CommandLineInit, YieldsTheHostsArgumentsUnsplit) {
  char program[] = "telprobe";
  char a1[] = "-P2";
  char a2[] = "AT+COPS=1,0,\"Vodafone DE\"";
  char a3[] = "\"ATDT 555\"";
  char a4[] = "\"";
  char a5[] = "";
  char a6[] = "ATH";
  char* argv[] = {program, a1, a2, a3, a4, a5, a6, nullptr};
  host::SetArguments(7, argv);
  CommandLineInit();
  EXPECT_EQ(NextArgument(), "-P2");
  EXPECT_EQ(NextArgument(), "AT+COPS=1,0,\"Vodafone DE\"");
  EXPECT_EQ(NextArgument(), "\"ATDT 555\"");
  EXPECT_EQ(NextArgument(), "\"");
  // The empty one is skipped, and numbers count it.
  EXPECT_EQ(NextArgument(), "ATH");
  EXPECT_EQ(CurrentArgumentNumber, 6);
  EXPECT_TRUE(NextArgument().Empty());
  // A tail set afterwards is split by the tokenizer again.
  SetCommandTail("\"ATDT 555\" ATH");
  EXPECT_EQ(NextArgument(), "ATDT 555");
  EXPECT_EQ(NextArgument(), "ATH");
}

}  // namespace
