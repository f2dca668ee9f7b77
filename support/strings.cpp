// Conversions between text and numbers, and the small text operations
// shared by the command line, the settings file and the report.
#include "support/strings.h"

namespace {

// Set by every parse; read through ConversionOk.
bool conversion_error = false;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The true and false words, each joined by the list separator.
constexpr char kTrueWords[] = "YES\xFATRUE\xFA" "1\xFAON\xFA+";
constexpr char kFalseWords[] = "NO\xFA" "FALSE\xFA" "0\xFAOFF\xFA-";

// 11 significant digits is all the real type is trusted to hold.
constexpr uint8_t kMaxSignificantDigits = 11;
constexpr uint8_t kMaxDecimals = 11;
// Powers of ten up to this one are exact in a double.
constexpr int kExactPowerLimit = 22;
// An exponent past this is far beyond the range of a double either way.
constexpr int32_t kExponentClamp = 10000;

template <typename T>
T Fail() {
  conversion_error = true;
  return T(0);
}

template <typename T>
T Succeed(T value) {
  conversion_error = false;
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint8_t SkipSpaces(TextView text, uint8_t i) {
  while (i < text.Length() && text[i] == ' ') ++i;
  return i;
}

constexpr double kLargestDouble = 1.7976931348623157e308;

bool IsInfinite(double value) { return value > kLargestDouble || value < -kLargestDouble; }

double ExactPowerOfTen(int exponent) {
  double power = 1.0;
  for (int k = 0; k < exponent; ++k) power *= 10.0;
  return power;
}

// value * 10^exponent, in exact steps where possible, so that one rounding
// per step is all the error there is.
double ScaleByPowerOfTen(double value, int32_t exponent) {
  if (value == 0.0) return value;
  constexpr double kBigStep = 1e22;
  while (exponent > kExactPowerLimit) {
    value *= kBigStep;
    exponent -= kExactPowerLimit;
    if (IsInfinite(value)) return value;
  }
  while (exponent < -kExactPowerLimit) {
    value /= kBigStep;
    exponent += kExactPowerLimit;
    if (value == 0.0) return value;
  }
  if (exponent >= 0) return value * ExactPowerOfTen(exponent);
  return value / ExactPowerOfTen(-exponent);
}

// Writes the decimal digits of value, lowest first, at least min_digits of
// them (leading zeros); returns how many.
uint8_t ReverseDigits(uint32_t value, uint8_t min_digits, char* out) {
  uint8_t count = 0;
  do {
    out[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < min_digits);
  return count;
}

// A non-negative whole number below 10^18, held in a double, as billions
// and a rest, so that its digits need only 32-bit division.
struct Billions {
  uint32_t high;
  uint32_t low;
};

constexpr double kBillion = 1e9;
constexpr uint8_t kBillionDigits = 9;

// The whole part of a non-negative value below 10^18: the fraction is cut.
Billions WholeBillions(double value) {
  uint32_t high = static_cast<uint32_t>(value / kBillion);
  // value / 1e9 may round up across a whole number.
  if (static_cast<double>(high) * kBillion > value) --high;
  return {high, static_cast<uint32_t>(value - static_cast<double>(high) * kBillion)};
}

ShortString WholeNumberDigits(Billions whole) {
  char digits[2 * kBillionDigits + 2];
  uint8_t count = ReverseDigits(whole.low, whole.high != 0 ? kBillionDigits : 1, digits);
  if (whole.high != 0) count = static_cast<uint8_t>(count + ReverseDigits(whole.high, 1, digits + count));
  ShortString result;
  while (count > 0) result.Append(digits[--count]);
  return result;
}

// Leading "+" or "-" at index i, passed over; true for "-".
bool TakeSign(TextView text, uint8_t& i) {
  if (i >= text.Length() || (text[i] != '+' && text[i] != '-')) return false;
  return text[i++] == '-';
}

// Whether pattern occurs in text with its first byte at 0-based index.
bool MatchesAt(TextView pattern, TextView text, uint8_t index) {
  for (uint8_t j = 0; j < pattern.Length(); ++j) {
    if (text[static_cast<uint8_t>(index + j)] != pattern[j]) return false;
  }
  return true;
}

// Whether a word of words (joined by kListSeparator, upper case) begins
// with text in any case; text holds no separator, so a match never runs
// on into the next word.
bool BeginsAWord(TextView text, TextView words) {
  uint16_t start = 0;
  for (uint16_t end = 0; end <= words.Length(); ++end) {
    if (end < words.Length() && words[static_cast<uint8_t>(end)] != kListSeparator) continue;
    const TextView word(words.Data() + start, static_cast<uint8_t>(end - start));
    if (StartsWithIgnoringCase(word, text)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int32_t ParseNumber(TextView text) {
  uint8_t i = SkipSpaces(text, 0);
  const uint8_t n = text.Length();
  const bool negative = TakeSign(text, i);
  uint32_t magnitude = 0;
  uint8_t digits = 0;
  if (i < n && text[i] == '$') {
    ++i;
    for (; i < n && HexValue(text[i]) >= 0; ++i, ++digits) {
      if ((magnitude & 0xF0000000u) != 0) return Fail<int32_t>();
      magnitude = (magnitude << 4) | static_cast<uint32_t>(HexValue(text[i]));
    }
  } else {
    // The magnitude of the most negative value is one more than the
    // largest positive one.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; i < n && IsDigit(text[i]); ++i, ++digits) {
      const uint32_t digit = static_cast<uint32_t>(text[i] - '0');
      if (magnitude > (limit - digit) / 10) return Fail<int32_t>();
      magnitude = magnitude * 10 + digit;
    }
  }
  if (digits == 0 || i != n) return Fail<int32_t>();
  if (negative) magnitude = 0u - magnitude;
  return Succeed(static_cast<int32_t>(magnitude));
}

double ParseReal(TextView text) {
  uint8_t i = SkipSpaces(text, 0);
  const uint8_t n = text.Length();
  const bool negative = TakeSign(text, i);
  // Digits past what a double can hold only move the decimal exponent.
  constexpr uint8_t kKeptDigits = 17;
  double mantissa = 0.0;
  uint8_t kept = 0;
  int32_t exponent = 0;
  uint8_t digits = 0;
  for (; i < n && IsDigit(text[i]); ++i, ++digits) {
    if (kept < kKeptDigits) {
      mantissa = mantissa * 10.0 + (text[i] - '0');
      if (mantissa != 0.0) ++kept;
    } else {
      ++exponent;
    }
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && IsDigit(text[i]); ++i, ++digits) {
      if (kept < kKeptDigits) {
        mantissa = mantissa * 10.0 + (text[i] - '0');
        if (mantissa != 0.0) ++kept;
        --exponent;
      }
    }
  }
  if (digits == 0) return Fail<double>();
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    const bool exponent_negative = TakeSign(text, i);
    int32_t written = 0;
    uint8_t exponent_digits = 0;
    for (; i < n && IsDigit(text[i]); ++i, ++exponent_digits) {
      if (written < kExponentClamp) written = written * 10 + (text[i] - '0');
    }
    if (exponent_digits == 0) return Fail<double>();
    exponent += exponent_negative ? -written : written;
  }
  if (i != n) return Fail<double>();
  double value = ScaleByPowerOfTen(mantissa, exponent);
  if (IsInfinite(value)) return Fail<double>();
  return Succeed(negative ? -value : value);
}

bool ParseBoolList(TextView text, TextView true_words, TextView false_words) {
  // A separator inside the text would let it match across two words.
  if (text.Contains(kListSeparator)) return Fail<bool>();
  const bool is_true = BeginsAWord(text, true_words);
  const bool is_false = BeginsAWord(text, false_words);
  if (is_true == is_false) return Fail<bool>();
  return Succeed(is_true);
}

bool ParseBool(TextView text) { return ParseBoolList(text, kTrueWords, kFalseWords); }

bool ConversionOk() { return !conversion_error; }

ShortString FormatHex(int32_t value, int8_t min_digits) {
  // A negative value is shown as its 32-bit pattern.
  uint32_t rest = static_cast<uint32_t>(value);
  int16_t pending = min_digits < 0 ? -min_digits : min_digits;
  char digits[ShortString::kMaxLength];
  uint8_t count = 0;
  while (rest > 0 || pending > 0) {
    digits[count++] = kHexDigits[rest & 0xF];
    rest >>= 4;
    if (pending > 0) --pending;
  }
  ShortString result;
  if (count == 0) result.Append('0');
  while (count > 0) result.Append(digits[--count]);
  return result;
}

ShortString FormatDecimal(int32_t value, int8_t width) {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  uint8_t count = ReverseDigits(magnitude, 1, digits);
  ShortString result;
  if (value < 0) result.Append('-');
  while (count > 0) result.Append(digits[--count]);
  PadString(result, width, ' ');
  return result;
}

ShortString FormatReal(double value, int8_t width, uint8_t decimals) {
  ShortString result;
  if (value != value) {
    result = "NAN";
    PadString(result, width, ' ');
    return result;
  }
  const bool negative = value < 0.0;
  const double magnitude = negative ? -value : value;
  if (negative) result.Append('-');
  if (IsInfinite(magnitude)) {
    result.Append("INF");
    PadString(result, width, ' ');
    return result;
  }
  const int decimals_kept = decimals > kMaxDecimals ? kMaxDecimals : decimals;

  // The value is written as whole * 10^place: place is the power of ten of
  // the last digit kept, either the last decimal asked for or the 11th
  // significant digit, whichever comes first.
  int exponent = 0;
  for (double t = magnitude; t >= 10.0; t /= 10.0) ++exponent;
  int place = exponent - (kMaxSignificantDigits - 1);
  if (place < -decimals_kept) place = -decimals_kept;
  constexpr double kSignificantLimit = 1e11;
  double scaled = ScaleByPowerOfTen(magnitude, -place);
  // The digit count above is only estimated; correct it by one digit.
  if (scaled >= kSignificantLimit) {
    ++place;
    scaled = ScaleByPowerOfTen(magnitude, -place);
  } else if (scaled < kSignificantLimit / 10 && place > -decimals_kept) {
    --place;
    scaled = ScaleByPowerOfTen(magnitude, -place);
  }
  // Half away from zero: the magnitude's fraction is cut after adding 0.5.
  ShortString digits = WholeNumberDigits(WholeBillions(scaled + 0.5));

  // Digits after the point that the whole number holds; the integer part
  // is at least "0".
  const int fraction_in_digits = place < 0 ? -place : 0;
  while (digits.Length() <= fraction_in_digits) {
    ShortString padded("0");
    padded.Append(digits);
    digits = padded;
  }
  const uint8_t integer_length = static_cast<uint8_t>(digits.Length() - fraction_in_digits);
  for (uint8_t k = 0; k < integer_length; ++k) result.Append(digits[k]);
  for (int k = 0; k < place; ++k) result.Append('0');
  if (decimals_kept > 0) {
    result.Append('.');
    for (uint8_t k = integer_length; k < digits.Length(); ++k) result.Append(digits[k]);
    for (int k = fraction_in_digits; k < decimals_kept; ++k) result.Append('0');
  }
  PadString(result, width, ' ');
  return result;
}

ShortString FormatAddress(uint16_t segment, uint16_t offset) {
  constexpr int8_t kWordDigits = 4;
  ShortString result = FormatHex(segment, kWordDigits);
  result.Append(':');
  result.Append(FormatHex(offset, kWordDigits));
  return result;
}

ShortString FormatPointer(uint32_t address) {
  return FormatAddress(static_cast<uint16_t>(address >> 16), static_cast<uint16_t>(address & 0xFFFF));
}

void PadString(ShortString& text, int8_t width, char fill) {
  const uint8_t target = static_cast<uint8_t>(width < 0 ? -width : width);
  if (text.Length() >= target) return;
  const uint8_t missing = static_cast<uint8_t>(target - text.Length());
  if (width >= 0) {
    while (text.Length() < target) text.Append(fill);
    return;
  }
  const uint8_t old_length = text.Length();
  text.SetLength(target);
  for (uint8_t k = old_length; k > 0; --k) text[static_cast<uint8_t>(k - 1 + missing)] = text[static_cast<uint8_t>(k - 1)];
  for (uint8_t k = 0; k < missing; ++k) text[k] = fill;
}

TextView PickItem(bool flag, TextView list) {
  const TextSplit parts = SplitAt(list, list.Find(','));
  return flag ? parts.left : parts.right;
}

TextSplit SplitAt(TextView text, uint8_t position, uint8_t left_max, uint8_t right_max) {
  const uint8_t left_end = position == 0 ? text.Length() : static_cast<uint8_t>(position - 1);
  TextSplit parts;
  parts.left = text.First(left_end).First(left_max);
  if (position != 0) parts.right = text.Part(position, right_max);
  return parts;
}

TextSplit SplitKeyValue(TextView line, uint8_t key_max, uint8_t value_max) {
  const uint8_t equals = line.Find('=');
  if (equals == 0) return {line.First(key_max), TextView()};
  TextSplit parts = SplitAt(line, equals, key_max, value_max);
  constexpr TextView kBlanks(" \t");
  parts.left = parts.left.TrimmedEnd(kBlanks);
  parts.right = parts.right.TrimmedEnd(kBlanks).TrimmedStart(kBlanks);
  if (!parts.right.Empty() && parts.right[0] == '"') {
    parts.right = parts.right.Part(1);
    if (!parts.right.Empty() && parts.right.Last() == '"') {
      parts.right = parts.right.First(static_cast<uint8_t>(parts.right.Length() - 1));
    }
  }
  return parts;
}

void TrimChars(ShortString& text, bool leading, bool trailing, TextView set) {
  TextView kept = text;
  if (trailing) kept = kept.TrimmedEnd(set);
  if (leading) kept = kept.TrimmedStart(set);
  text = kept;
}

uint8_t FindOccurrence(TextView pattern, TextView text, uint8_t n) {
  if (pattern.Empty() || pattern.Length() > text.Length()) return 0;
  const uint8_t last_start = static_cast<uint8_t>(text.Length() - pattern.Length());
  uint8_t found = 0;
  uint8_t seen = 0;
  for (uint16_t start = 0; start <= last_start; ++start) {
    if (!MatchesAt(pattern, text, static_cast<uint8_t>(start))) continue;
    found = static_cast<uint8_t>(start + 1);
    if (++seen == n) return found;
  }
  return n == 0 ? found : 0;
}

void AppendBounded(ShortString& text, TextView tail, uint8_t max) {
  text.CutTo(max);
  text.Append(tail, max);
}

void UpperCaseInPlace(ShortString& text) {
  for (uint8_t k = 0; k < text.Length(); ++k) text[k] = UpCaseChar(text[k]);
}

bool StartsWithIgnoringCase(TextView text, TextView prefix) {
  if (prefix.Length() > text.Length()) return false;
  for (uint8_t k = 0; k < prefix.Length(); ++k) {
    if (UpCaseChar(text[k]) != UpCaseChar(prefix[k])) return false;
  }
  return true;
}

char UpCaseChar(char c) {
  constexpr char kCaseDistance = 0x20;
  return IsLowerCase(c) ? static_cast<char>(c - kCaseDistance) : c;
}

bool IsLowerCase(char c) { return InRange(static_cast<uint8_t>(c), 0x61, 0x7A); }

bool InRange(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }
