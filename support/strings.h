// Text-to-value and value-to-text conversions and small text operations
// shared by the whole program. Parsers and splitters look at TextViews and
// return small values (numbers, flags, views into their input). Parsers
// never fail loudly: they return 0 or false and set the module-wide
// conversion-error flag, which the caller reads at once with ConversionOk.
// Positions are 1-based, 0 is none.
#pragma once

#include "support/short_string.h"
#include "support/text_view.h"
#include "support/types.h"

// The byte that joins the words of a boolean word list.
constexpr char kListSeparator = static_cast<char>(0xFA);

// Optional leading spaces, optional sign, then decimal digits or "$" and
// hexadecimal digits; nothing may follow. 0 and the error flag on failure.
int32_t ParseNumber(TextView text);
// Decimal real with optional fraction and exponent; 0 and the flag on failure.
double ParseReal(TextView text);
// YES TRUE 1 ON + / NO FALSE 0 OFF -, or an unambiguous prefix, any case.
bool ParseBool(TextView text);
// The same against word lists joined by kListSeparator (upper case).
bool ParseBoolList(TextView text, TextView true_words, TextView false_words);
// Not the error flag of the latest parse; true before any parse.
bool ConversionOk();

// Upper-case hexadecimal digits, at least |min_digits| of them.
ShortString FormatHex(int32_t value, int8_t min_digits);
// Shortest decimal text, then PadString with width and a space.
ShortString FormatDecimal(int32_t value, int8_t width);
// Fixed-point text with decimals digits after "." (at most 11), 11
// significant digits, half away from zero; then PadString with width.
ShortString FormatReal(double value, int8_t width, uint8_t decimals);
// SSSS:OOOO.
ShortString FormatAddress(uint16_t segment, uint16_t offset);
// FormatAddress of the high and low 16 bits.
ShortString FormatPointer(uint32_t address);

// width >= 0 pads on the right, < 0 on the left, up to |width|; never cuts.
void PadString(ShortString& text, int8_t width, char fill);
// The part of list before the first "," for true, the part after it for
// false.
TextView PickItem(bool flag, TextView list);

// Two parts of one text, as views into it.
struct TextSplit {
  TextView left;
  TextView right;
};
// Text before and after position (that character in neither part); each
// part cut to its maximum. Position 0: all left.
TextSplit SplitAt(TextView text, uint8_t position, uint8_t left_max = TextView::kMaxLength,
                  uint8_t right_max = TextView::kMaxLength);
// Key and value of a key = value line (see the settings file format): each
// part cut to its maximum, then the key's trailing blanks and the value's
// blanks and enclosing quotes taken away. No "=": the whole line is the key.
TextSplit SplitKeyValue(TextView line, uint8_t key_max = TextView::kMaxLength,
                        uint8_t value_max = TextView::kMaxLength);
// Trims trailing (when asked) then leading (when asked) characters of set.
void TrimChars(ShortString& text, bool leading, bool trailing, TextView set);
// Position of the n-th (overlapping) occurrence, n = 0 the last; 0 if none.
uint8_t FindOccurrence(TextView pattern, TextView text, uint8_t n);
// text := text + tail, cut to max.
void AppendBounded(ShortString& text, TextView tail, uint8_t max = ShortString::kMaxLength);

// ASCII only: a-z become A-Z, every other byte is unchanged.
void UpperCaseInPlace(ShortString& text);
// text begins with prefix when a-z and A-Z count as the same letters.
bool StartsWithIgnoringCase(TextView text, TextView prefix);
char UpCaseChar(char c);
bool IsLowerCase(char c);
// low <= value <= high, signed 32-bit.
bool InRange(int32_t value, int32_t low, int32_t high);
