// IniFile: the settings-file reader and writer and its typed access.
#include "ini/ini_file.h"

#include "support/platform/platform.h"
#include "support/strings.h"

namespace {
// The settings file is written with CR LF on every platform, so it moves
// between them unchanged.
constexpr const char* kFileLineEnd = "\r\n";
constexpr const char* kKeySeparator = " = ";
constexpr const char* kBoolWords = "1,0";
constexpr char kHexPrefix = '$';
constexpr const char* kSectionOpen = "[";
constexpr const char* kSectionClose = "]";

// line begins with "[", name and "]", the name in any letter case.
bool OpensSection(TextView line, TextView name) {
  const uint8_t close = static_cast<uint8_t>(name.Length() + 1);
  return line.Length() > close && line[0] == kSectionOpen[0] &&
         StartsWithIgnoringCase(line.Part(1), name) && line[close] == kSectionClose[0];
}
}  // namespace

void IniFile::Reset(bool writing) {
  SectionStart = 0;
  Status = kStatusOk;
  Line.Clear();
  IsOpen = false;
  write_failed_ = false;
  Writing = writing;
  if (writing) {
    // A failed save must leave the caller able to report it, so write
    // failures are recorded instead of ending the program.
    writer_.SetLineEnd(kFileLineEnd);
    writer_.SetOnError(TextStream::OnError::kRecord);
  }
}

void IniFile::InitWriter(platform::Handle handle) {
  Reset(true);
  reader_.Bind(TextView());
  writer_.OpenOwned(handle);
  IsOpen = true;
}

bool IniFile::Init(TextView name, bool writing) {
  Reset(writing);
  const ShortString file_name(name.First(platform::PathLimit()));
  reader_.Bind(file_name);
  if (writing) {
    if (!writer_.Create(file_name)) {
      Status = kStatusCannotCreate;
      return false;
    }
    IsOpen = true;
    return true;
  }
  Rewind();
  return Status == kStatusOk;
}

void IniFile::Done() {
  if (!IsOpen) return;
  if (Writing) {
    writer_.Close();
    write_failed_ = writer_.Failed();
  } else {
    reader_.Close();
  }
  IsOpen = false;
}

void IniFile::Rewind() {
  if (Writing) {
    Status = kStatusNotReading;
    return;
  }
  IsOpen = reader_.Open();
  if (!IsOpen) {
    Status = kStatusCannotOpen;
    return;
  }
  SectionStart = 0;
}

void IniFile::NextLine() { reader_.ReadLine(Line); }

void IniFile::SeekLine(int32_t offset) {
  reader_.TextSeek(offset);
  NextLine();
}

bool IniFile::FindSection(TextView name) {
  Status = kStatusOk;
  Rewind();
  if (Status != kStatusOk) return false;
  const TextView wanted = name.First(kMaxSectionNameLength);
  for (;;) {
    if (reader_.Eof()) {
      SectionStart = 0;
      return false;
    }
    NextLine();
    if (OpensSection(Line, wanted)) break;
  }
  SectionStart = reader_.TextPos();
  NextLine();
  return true;
}

bool IniFile::LineHoldsKey(TextView key) const {
  if (key.Empty() || Line.Length() <= key.Length() || !Line.StartsWith(key)) return false;
  const char next = Line[key.Length()];
  return next == '\t' || next == ' ' || next == '=';
}

bool IniFile::FindKey(TextView key, ShortString& value, uint8_t max) {
  if (Writing) {
    Status = kStatusNotReading;
    return false;
  }
  // No section to search: the file is closed or no FindSection succeeded.
  if (!IsOpen || SectionStart == 0) {
    Status = kStatusKeyMissing;
    return false;
  }
  const int32_t start = reader_.TextPos();
  for (;;) {
    if (LineHoldsKey(key)) {
      // Cut only after the split has trimmed blanks and quotes.
      value = SplitKeyValue(Line).right.First(max);
      return true;
    }
    if (reader_.Eof() || (!Line.Empty() && Line[0] == kSectionOpen[0])) {
      SeekLine(SectionStart);
    } else {
      NextLine();
    }
    if (reader_.TextPos() == start) {
      Status = kStatusKeyMissing;
      return false;
    }
  }
}

bool IniFile::WriteFileLine(TextView head, TextView middle, TextView tail) {
  if (!Writing) {
    Status = kStatusNotWriting;
    return false;
  }
  writer_.Write(head);
  writer_.Write(middle);
  writer_.WriteLine(tail);
  return !writer_.Failed();
}

bool IniFile::WriteSection(TextView name) { return WriteFileLine(kSectionOpen, name, kSectionClose); }

bool IniFile::WriteKey(TextView key, TextView value) {
  return WriteFileLine(key, kKeySeparator, value);
}

bool IniFile::ReadString(TextView key, ShortString& variable, uint8_t max_chars) {
  ShortString text;
  if (!FindKey(key, text, ShortString::kMaxLength)) return false;
  text.CutTo(max_chars);
  variable = text;
  return true;
}

bool IniFile::ReadReal(TextView key, double& variable) {
  ShortString text;
  if (!FindKey(key, text, ShortString::kMaxLength)) return false;
  variable = ParseReal(text);
  return ConversionOk();
}

bool IniFile::ReadBool(TextView key, bool& variable) {
  ShortString text;
  if (!FindKey(key, text, ShortString::kMaxLength)) return false;
  variable = ParseBool(text);
  return ConversionOk();
}

// The integer reads keep the low bits of the number, without range checks
// (C++20 conversions to a narrower integer are modular).
template <typename Integer>
bool IniFile::ReadLowBits(TextView key, Integer& variable) {
  ShortString text;
  if (!FindKey(key, text, ShortString::kMaxLength)) return false;
  variable = static_cast<Integer>(ParseNumber(text));
  return ConversionOk();
}

bool IniFile::ReadByte(TextView key, uint8_t& variable) { return ReadLowBits(key, variable); }

bool IniFile::ReadInteger(TextView key, int16_t& variable) { return ReadLowBits(key, variable); }

bool IniFile::ReadWord(TextView key, uint16_t& variable) { return ReadLowBits(key, variable); }

bool IniFile::ReadLongInt(TextView key, int32_t& variable) { return ReadLowBits(key, variable); }

ShortString IniFile::ReadStringDefault(TextView key, TextView def) {
  ShortString text;
  if (FindKey(key, text, ShortString::kMaxLength)) return text;
  WriteString(key, def);
  return ShortString(def);
}

double IniFile::ReadRealDefault(TextView key, double def, uint8_t decimals) {
  double value = 0;
  if (ReadReal(key, value)) return value;
  WriteReal(key, def, decimals);
  return def;
}

bool IniFile::ReadBoolDefault(TextView key, bool def) {
  bool value = false;
  if (ReadBool(key, value)) return value;
  WriteBool(key, def);
  return def;
}

int32_t IniFile::ReadLongIntDefault(TextView key, int32_t def) {
  int32_t value = 0;
  if (ReadLongInt(key, value)) return value;
  WriteLongInt(key, def);
  return def;
}

bool IniFile::WriteReal(TextView key, double value, uint8_t decimals) {
  return WriteKey(key, FormatReal(value, 0, decimals));
}

bool IniFile::WriteBool(TextView key, bool value) {
  return WriteKey(key, PickItem(value, kBoolWords));
}

bool IniFile::WriteLongInt(TextView key, int32_t value) {
  return WriteKey(key, FormatDecimal(value, 0));
}

bool IniFile::WriteHex(TextView key, int32_t value) {
  ShortString text;
  text.Append(kHexPrefix);
  text.Append(FormatHex(value, 0));
  return WriteKey(key, text);
}

bool IniFile::WriteString(TextView key, TextView value) {
  return WriteKey(key, value);
}
