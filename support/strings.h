// Text-to-value and value-to-text conversions and small ShortString
// operations shared by the whole program. Parsers never fail loudly: they
// return 0 or false and set the module-wide conversion-error flag, which the
// caller reads at once with ConversionOk. Positions are 1-based, 0 is none.
#pragma once

#include "support/short_string.h"
#include "support/types.h"

// The byte that joins the words of a boolean word list.
constexpr char kListSeparator = static_cast<char>(0xFA);

// Optional leading spaces, optional sign, then decimal digits or "$" and
// hexadecimal digits; nothing may follow. 0 and the error flag on failure.
int32_t ParseNumber(const ShortString& text);
// Decimal real with optional fraction and exponent; 0 and the flag on failure.
double ParseReal(const ShortString& text);
// YES TRUE 1 ON + / NO FALSE 0 OFF -, or an unambiguous prefix, any case.
bool ParseBool(const ShortString& text);
// The same against word lists joined by kListSeparator (upper case).
bool ParseBoolList(const ShortString& text, const ShortString& true_words,
                   const ShortString& false_words);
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
// The part before the first "," for true, the part after it for false.
ShortString PickItem(bool flag, const ShortString& list);
// Text before and after position (that character in neither part); each
// part cut to its maximum. Position 0: all left.
void SplitAt(const ShortString& text, uint8_t position, ShortString& left, uint8_t left_max,
             ShortString& right, uint8_t right_max);
// Key and value of a key = value line (see the settings file format).
void SplitKeyValue(const ShortString& line, ShortString& key, uint8_t key_max,
                   ShortString& value, uint8_t value_max);
// Trims trailing (when asked) then leading (when asked) characters of set.
void TrimChars(ShortString& text, bool leading, bool trailing, const ShortString& set);
// Position of the n-th (overlapping) occurrence, n = 0 the last; 0 if none.
uint8_t FindOccurrence(const ShortString& pattern, const ShortString& text, uint8_t n);
// text := text + tail, cut to max.
void AppendBounded(ShortString& text, const ShortString& tail, uint8_t max = ShortString::kMaxLength);

// ASCII only: a-z become A-Z, every other byte is unchanged.
ShortString UpperCase(const ShortString& text);
void UpperCaseInPlace(ShortString& text);
char UpCaseChar(char c);
bool IsLowerCase(char c);
// low <= value <= high, signed 32-bit.
bool InRange(int32_t value, int32_t low, int32_t high);
