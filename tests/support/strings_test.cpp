// Number notation, boolean words, formatting and ShortString operations.
#include "support/strings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

std::string Str(TextView s) { return std::string(s.Data(), s.Length()); }
ShortString SS(const std::string& s) { return ShortString(s.data(), s.size()); }

TEST(ConversionFlagDeathTest, IsClearBeforeAnyParse) {
  // A re-executed child runs only this test, so no earlier parse has run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child carries the flag out as its exit code: 0 means ConversionOk() was already true
  // before a parse. _exit runs no atexit handlers or static destructors that could change that
  // code.
  EXPECT_EXIT(_exit(ConversionOk() ? 0 : 1), testing::ExitedWithCode(0), "");
}

struct NumberCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(ParseNumber, Notation) {
  // A sign may stand before "$", which marks hexadecimal digits. Hex input fills the 32-bit
  // pattern, so $FFFFFFFF is -1, while decimal input must fit the signed range. Negating $80000000
  // gives INT32_MIN again. Leading zeros do not count towards overflow: $00000000000000FF has 16
  // digits and is 255. Leading blanks are skipped, but a tab or a trailing blank fails.
  const NumberCase cases[] = {
      {"42", true, 42},
      {"   42", true, 42},
      {"+7", true, 7},
      {"-0", true, 0},
      {"$3E8", true, 1000},
      {"$3e8", true, 1000},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"-$80000000", true, INT32_MIN},
      {"$00000000000000FF", true, 255},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"0000000000042", true, 42},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999", false, 0},
      {"$100000000", false, 0},
      {"42 ", false, 0},
      {"\t42", false, 0},
      {"3E8", false, 0},
      {"$", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"-$", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+-1", false, 0},
      {"$-1", false, 0},
      {"$G", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    // A failed parse must also return 0, so the value is checked for the bad inputs too.
    EXPECT_EQ(ParseNumber(ShortString(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ConversionOk(), c.ok) << '"' << c.text << '"';
  }
}

// A failure must not stick: the flag describes the latest parse alone, so "1" after "x" reads as
// success.
TEST(ParseNumber, EachParseSetsTheFlagAnew) {
  ParseNumber("x");
  EXPECT_FALSE(ConversionOk());
  ParseNumber("1");
  EXPECT_TRUE(ConversionOk());
}

struct RealCase {
  const char* text;
  bool ok;
  double value;
};

TEST(ParseReal, Notation) {
  // Digits are needed on at least one side of the point, and after an "e" as well. A result beyond
  // the range of double, such as 1e400, fails and returns 0.
  const RealCase cases[] = {
      {"1.5", true, 1.5},
      {"  -2.5e2", true, -250.0},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"1e-3", true, 0.001},
      {"1E+2", true, 100.0},
      {"+7", true, 7.0},
      {"0.1", true, 0.1},
      {"123456.789", true, 123456.789},
      {"0.000000000000000000000000000000000000001", true, 1e-39},
      {"1.7e38", true, 1.7e38},
      {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"", false, 0},
      {" ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.5 ", false, 0},
      {"\t1", false, 0},
      {"1x", false, 0},
      {"1..2", false, 0},
      {"$10", false, 0},
      {"1e400", false, 0},
      {"-1e999999999", false, 0},
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ allows four units in the last place, so the conversion may round the final
    // bits differently from the compiler's literal.
    EXPECT_DOUBLE_EQ(ParseReal(ShortString(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ConversionOk(), c.ok) << '"' << c.text << '"';
  }
}

// Underflow is treated unlike overflow: a result too small for double becomes 0 and still counts
// as a successful conversion.
TEST(ParseReal, TinyExponentGivesZero) {
  EXPECT_EQ(ParseReal("1e-999999"), 0.0);
  EXPECT_TRUE(ConversionOk());
}

struct BoolCase {
  std::string text;
  bool ok;
  bool value;
};

TEST(ParseBool, WordsAndPrefixes) {
  // Case is ignored and a prefix is enough if it fits words of one meaning only. "of" leads to OFF
  // alone, but "O" starts both ON and OFF and fails. "ES" fails because it is inside YES, not at
  // its start. Byte FAh separates words in a list, so text containing it must not match across two
  // neighbouring words.
  const BoolCase cases[] = {
      {"yes", true, true},   {"Y", true, true},      {"t", true, true},     {"TR", true, true},
      {"On", true, true},    {"1", true, true},      {"+", true, true},     {"TRUE", true, true},
      {"of", true, false},   {"N", true, false},     {"0", true, false},    {"-", true, false},
      {"fAlSe", true, false}, {"OFF", true, false},
      {"O", false, false},   {"", false, false},     {"yess", false, false}, {" yes", false, false},
      {"yes ", false, false}, {"10", false, false},   {"ES", false, false},  {"x", false, false},
      {"\xFA", false, false}, {"ES\xFATR", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseBool(SS(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ConversionOk(), c.ok) << '"' << c.text << '"';
  }
}

TEST(ParseBoolList, UsesTheGivenLists) {
  // The literal is split after \xFA because the E of EIN is a hex digit and would be taken into
  // the escape.
  const ShortString on = SS("AN\xFA" "EIN");
  const ShortString off = SS("AUS");
  EXPECT_TRUE(ParseBoolList("ein", on, off));
  EXPECT_TRUE(ConversionOk());
  EXPECT_FALSE(ParseBoolList("a", on, off));  // AN and AUS
  EXPECT_FALSE(ConversionOk());
  // The lists passed in replace the usual words, so "yes" is unknown here.
  EXPECT_FALSE(ParseBoolList("yes", on, off));
  EXPECT_FALSE(ConversionOk());
}

TEST(FormatHex, Digits) {
  // The magnitude of min is the least number of digits, so -3 turns 15 into "00F". It never cuts:
  // 12345h keeps five digits at min 2. Negative values appear as their 32-bit pattern.
  struct {
    int32_t value;
    int8_t min;
    const char* text;
  } cases[] = {
      {0, 0, "0"},       {0, 2, "00"},           {15, -3, "00F"},         {10, 2, "0A"},
      {1000, 0, "3E8"},  {0x12345, 2, "12345"},  {INT32_MAX, 0, "7FFFFFFF"}, {255, 8, "000000FF"},
      {-1, 0, "FFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(FormatHex(c.value, c.min)), c.text) << c.value;
  // -128 has no positive counterpart in int8_t, so its magnitude has to be taken in a wider type
  // to give 128 digits.
  EXPECT_EQ(FormatHex(1, -128).Length(), 128);
}

TEST(FormatDecimal, DigitsAndWidth) {
  // A positive width pads on the right and a negative one on the left; longer numbers are not cut.
  // INT32_MAX has 10 digits, so width -11 puts one blank before it. INT32_MIN is included because
  // its magnitude does not fit int32_t.
  struct {
    int32_t value;
    int8_t width;
    const char* text;
  } cases[] = {
      {42, 5, "42   "},   {42, -5, "   42"},   {-7, 0, "-7"},
      {123456, 3, "123456"}, {0, 0, "0"},     {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, -11, " 2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(FormatDecimal(c.value, c.width)), c.text) << c.value;
}

TEST(FormatReal, FixedPoint) {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. At most 11 decimals are written,
  // and at most 11 significant digits are kept, with zeros after them: 123456789012 becomes
  // 123456789010. Rounding may carry into a new digit, as 9.96 to 10.0 and 99999999999.6 to
  // 100000000000 show.
  struct {
    double value;
    int8_t width;
    uint8_t decimals;
    const char* text;
  } cases[] = {
      {3.14159, 0, 2, "3.14"},
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {0.125, 0, 2, "0.13"},
      {-0.25, 0, 1, "-0.3"},
      {0.5, 0, 0, "1"},
      {0.0, 0, 3, "0.000"},
      {9.96, 0, 1, "10.0"},
      {0.00001, 0, 2, "0.00"},
      {1.5, 6, 1, "1.5   "},
      {1.5, -6, 1, "   1.5"},
      {0.1, 0, 15, "0.10000000000"},
      {1.23456789012345, 0, 11, "1.23456789010"},
      {123456789012.0, 0, 2, "123456789010.00"},
      {1e15, 0, 0, "1000000000000000"},
      {99999999999.6, 0, 0, "100000000000"},
      {4294967296.0, 0, 1, "4294967296.0"},
      {1234.5678, 0, 3, "1234.568"},
  };
  for (const auto& c : cases) {
    // decimals is widened to int because a uint8_t would be printed as a character.
    EXPECT_EQ(Str(FormatReal(c.value, c.width, c.decimals)), c.text) << c.value << " " << int(c.decimals);
  }
}

// Each half takes four hex digits with leading zeros. FormatPointer uses the upper 16 bits as the
// segment and the lower 16 as the offset.
TEST(FormatAddress, SegmentAndOffset) {
  EXPECT_EQ(Str(FormatAddress(0, 16)), "0000:0010");
  EXPECT_EQ(Str(FormatAddress(0xFFFF, 0xABCD)), "FFFF:ABCD");
  EXPECT_EQ(Str(FormatPointer(0x12345678u)), "1234:5678");
}

// The magnitude of the width is the wanted length and its sign picks the side: positive fills on
// the right, negative on the left. Text already longer stays whole.
TEST(PadString, WidthSidesAndNoCut) {
  ShortString s("ab");
  PadString(s, 4, '*');
  EXPECT_EQ(Str(s), "ab**");
  s = "ab";
  PadString(s, -4, '*');
  EXPECT_EQ(Str(s), "**ab");
  s = "abcde";
  PadString(s, 3, '*');
  EXPECT_EQ(Str(s), "abcde");
  PadString(s, -5, '*');
  EXPECT_EQ(Str(s), "abcde");
  s = "";
  PadString(s, -128, '.');
  EXPECT_EQ(Str(s), std::string(128, '.'));
}

// True picks the text before the first comma and false everything after it, further commas
// included. Without a comma the whole text belongs to true and false gets an empty string.
TEST(PickItem, CommaList) {
  EXPECT_EQ(Str(PickItem(true, "1,0")), "1");
  EXPECT_EQ(Str(PickItem(false, "1,0")), "0");
  EXPECT_EQ(Str(PickItem(true, "list")), "list");
  EXPECT_EQ(Str(PickItem(false, "list")), "");
  EXPECT_EQ(Str(PickItem(false, "a,b,c")), "b,c");
}

TEST(SplitAt, PartsAndLimits) {
  struct {
    const char* text;
    uint8_t position, left_max, right_max;
    const char* left;
    const char* right;
  } cases[] = {
      {"abc=def", 4, 255, 255, "abc", "def"}, {"abc", 0, 255, 255, "abc", ""},
      {"abc", 3, 255, 255, "ab", ""},         {"abc", 9, 255, 255, "abc", ""},
      {"abcdef", 3, 1, 2, "a", "de"},
  };
  for (const auto& c : cases) {
    const TextSplit parts = SplitAt(c.text, c.position, c.left_max, c.right_max);
    EXPECT_EQ(Str(parts.left), c.left) << c.text << " at " << int(c.position);
    EXPECT_EQ(Str(parts.right), c.right) << c.text << " at " << int(c.position);
  }
  // The parts are views into the text: a string takes its own part back.
  ShortString same("key=value");
  const TextSplit parts = SplitAt(same, 4);
  const std::string right = Str(parts.right);
  same = parts.left;
  EXPECT_EQ(Str(same), "key");
  EXPECT_EQ(right, "value");
  same = ShortString("key=value");
  same = SplitAt(same, 4).right;
  EXPECT_EQ(Str(same), "value");
}

TEST(SplitKeyValue, Lines) {
  struct {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"NoEquals here ", "NoEquals here ", ""},
      {"Key=", "Key", ""},
      {"  Key \t= \t value \t", "  Key", "value"},
      {"Key = a=b", "Key", "a=b"},
      {"Key = \" two  blanks \"", "Key", " two  blanks "},
      {"Key = value\"", "Key", "value\""},
      {"Key = \"", "Key", ""},
      {"Key = \"open", "Key", "open"},
      {"Key = \"\"", "Key", ""},
  };
  for (const auto& c : cases) {
    const TextSplit parts = SplitKeyValue(c.line);
    EXPECT_EQ(Str(parts.left), c.key) << c.line;
    EXPECT_EQ(Str(parts.right), c.value) << c.line;
  }
  // Each part is cut to its field before it is trimmed.
  const TextSplit parts = SplitKeyValue("LongKey = LongValue", 4, 4);
  EXPECT_EQ(Str(parts.left), "Long");
  EXPECT_EQ(Str(parts.right), "Lon");
}

TEST(TrimChars, SidesAndSet) {
  const ShortString set(" \t");
  ShortString s(" \t a b \t ");
  // The first flag trims the left side and the second the right.
  TrimChars(s, false, true, set);
  EXPECT_EQ(Str(s), " \t a b");
  TrimChars(s, true, false, set);
  EXPECT_EQ(Str(s), "a b");
  s = " \t \t";
  TrimChars(s, true, true, set);
  EXPECT_EQ(Str(s), "");
  s = " x ";
  // With an empty set no character matches, so even blanks stay.
  TrimChars(s, true, true, ShortString());
  EXPECT_EQ(Str(s), " x ");
}

// The result is a position counted from 1, with 0 for no match. Occurrence 0 asks for the last
// one. Matches may overlap: "aa" is found in "aaa" at 1 and at 2. An empty search text is never
// found.
TEST(FindOccurrence, NthLastAndOverlap) {
  const ShortString path("C:\\TOOLS\\BIN\\TELPROBE.EXE");
  EXPECT_EQ(FindOccurrence("\\", path, 1), 3);
  EXPECT_EQ(FindOccurrence("\\", path, 0), 13);
  EXPECT_EQ(FindOccurrence("\\", path, 3), 13);
  EXPECT_EQ(FindOccurrence("\\", path, 4), 0);
  EXPECT_EQ(FindOccurrence("aa", "aaa", 2), 2);
  EXPECT_EQ(FindOccurrence("aa", "aaa", 0), 2);
  EXPECT_EQ(FindOccurrence("", "aaa", 1), 0);
  EXPECT_EQ(FindOccurrence("x", "aaa", 0), 0);
  EXPECT_EQ(FindOccurrence("abcd", "abc", 1), 0);
  const ShortString full(std::string(255, 'z').c_str());
  EXPECT_EQ(FindOccurrence("z", full, 0), 255);
  // Count and position both reach 255 here, where a one-byte loop counter would wrap before
  // passing its limit.
  EXPECT_EQ(FindOccurrence("z", full, 255), 255);
}

TEST(AppendBounded, CutsAtMax) {
  ShortString s("abc");
  // The limit is the total length of the result, not the number of characters added: 3 are there,
  // so 2 more fit.
  AppendBounded(s, "defgh", 5);
  EXPECT_EQ(Str(s), "abcde");
  s = "abc";
  // Source and target are one object, so the length to copy must not grow with the target.
  AppendBounded(s, s);
  EXPECT_EQ(Str(s), "abcabc");
  s = std::string(250, 'x').c_str();
  // Without a given limit the result stops at 255, so 250 characters leave room for "01234".
  AppendBounded(s, "0123456789");
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.Last(), '4');
}

TEST(UpperCase, AsciiLettersOnly) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  ShortString text = SS(all);
  UpperCaseInPlace(text);
  const std::string upper = Str(text);
  ASSERT_EQ(upper.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    const unsigned char expected = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    EXPECT_EQ(static_cast<unsigned char>(upper[i]), expected) << int(c);
  }
  ShortString s("abc{");
  UpperCaseInPlace(s);
  EXPECT_EQ(Str(s), "ABC{");
}

// Both bounds belong to the range, and reversed bounds contain nothing. The INT32_MIN case would
// go wrong if the comparison were done by a subtraction that overflows.
TEST(InRange, SignedBounds) {
  EXPECT_TRUE(InRange(-1, -1, 0));
  EXPECT_TRUE(InRange(0, -1, 0));
  EXPECT_FALSE(InRange(1, -1, 0));
  EXPECT_FALSE(InRange(INT32_MIN, INT32_MIN + 1, INT32_MAX));
  EXPECT_FALSE(InRange(0, 1, 0));
}

}  // namespace
