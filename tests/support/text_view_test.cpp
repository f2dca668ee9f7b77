// TextView: parts and trims stay inside the viewed text, a view is usable in
// constant expressions, and a ShortString takes a view of itself safely.
#include "support/text_view.h"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "support/short_string.h"
#include "support/strings.h"

namespace {

std::string Str(TextView s) { return std::string(s.Data(), s.Length()); }

static_assert(TextView("ATZ").Length() == 3);
static_assert(TextView("key = value").Part(6) == TextView("value"));
static_assert(TextView(" \tx\t ").TrimmedStart(" \t").TrimmedEnd(" \t") == TextView("x"));
// A literal no longer turns into a 256-byte copy unasked.
static_assert(!std::is_convertible_v<const char*, ShortString>);
static_assert(std::is_convertible_v<ShortString, TextView>);

TEST(TextView, PartsStayInsideTheText) {
  struct {
    uint8_t start, count;
    const char* part;
  } cases[] = {
      {0, 255, "abcdef"}, {2, 255, "cdef"}, {2, 2, "cd"}, {4, 9, "ef"},
      {6, 1, ""},         {200, 5, ""},     {0, 0, ""},
  };
  const TextView text("abcdef");
  for (const auto& c : cases) {
    const TextView part = text.Part(c.start, c.count);
    EXPECT_EQ(Str(part), c.part) << int(c.start) << "," << int(c.count);
    EXPECT_GE(part.Data(), text.Data());
    EXPECT_LE(part.Data() + part.Length(), text.Data() + text.Length());
  }
  EXPECT_EQ(Str(text.First(3)), "abc");
  EXPECT_EQ(Str(text.First(30)), "abcdef");
}

TEST(TextView, ComparisonsAndTrims) {
  EXPECT_TRUE(TextView("OK").Equals("OK"));
  EXPECT_FALSE(TextView("OK").Equals("OK "));
  EXPECT_FALSE(TextView("OK").Equals("O"));
  EXPECT_TRUE(TextView("CONNECT 9600").StartsWith("CONNECT"));
  EXPECT_TRUE(TextView("CONNECT").StartsWith(""));
  EXPECT_FALSE(TextView("CONN").StartsWith("CONNECT"));
  // NUL bytes are bytes like any other.
  EXPECT_FALSE(TextView("a\0b", 3).Equals(TextView("a\0c", 3)));
  EXPECT_TRUE(TextView("a\0b", 3).Contains('\0'));
  EXPECT_EQ(Str(TextView(" \t ").TrimmedStart(" \t")), "");
  EXPECT_EQ(Str(TextView(" \t ").TrimmedEnd(" \t")), "");
  EXPECT_EQ(Str(TextView(" a ").TrimmedEnd("")), " a ");
}

TEST(TextView, LongTextIsSeenAsItsFirst255Bytes) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(TextView(long_text.c_str()).Length(), 255);
  EXPECT_EQ(ShortString(long_text.c_str()).Length(), 255);
}

TEST(ShortString, TakesAViewOfItself) {
  ShortString s("abc");
  s.Append(s);
  EXPECT_EQ(Str(s), "abcabc");
  s = s.View().Part(2, 3);
  EXPECT_EQ(Str(s), "cab");
  ShortString full(std::string(255, 'y').c_str());
  EXPECT_FALSE(full.Append(full.View().First(1)));
  EXPECT_EQ(full.Length(), 255);
}

TEST(StartsWithIgnoringCase, AsciiLettersOnly) {
  struct {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"[Settings]", "[SETTINGS]", true}, {"[settings] x", "[Settings]", true},
      {"[Set", "[Settings]", false},      {"", "", true},
      {"\xE9t\xE9", "\xC9T", false},      {"@", "`", false},
      {"{", "[", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWithIgnoringCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
  }
}

}  // namespace
