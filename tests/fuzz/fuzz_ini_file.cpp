// Fuzz target: the settings-file reader over a file written from the input,
// checked against a plain model of the file format. The model splits the
// text into lines (CR, CR LF or a lone LF; nothing after 1Ah; at most 255
// characters kept), finds the first section line of a name, and searches a
// section as a ring that starts at the line where the last search stopped.
// Sections and keys to look for are taken from the file itself, so the
// fuzzer steers them; the eight keys of the program's own section are read
// with the typed operations.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ini/ini_file.h"
#include "support/strings.h"
#include "tests/fuzz/fuzz_process_end.h"

namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kSectionNameCut = 40;
constexpr size_t kMaxSections = 4;
constexpr size_t kMaxKeys = 24;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_ini_file: %s\n", what);
    abort();
  }
}

ShortString Short(const std::string& s) {
  return ShortString(s.data(), s.size() > kMaxLine ? kMaxLine : s.size());
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::vector<std::string> SplitLines(const std::string& file) {
  const std::string text = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    std::string line = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    lines.push_back(line);
    if (end == std::string::npos) break;
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

bool OpensSection(const std::string& line) { return !line.empty() && line[0] == '['; }

bool HoldsKey(const std::string& line, const std::string& key) {
  return !key.empty() && line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
         (line[key.size()] == '\t' || line[key.size()] == ' ' || line[key.size()] == '=');
}

struct Model {
  std::vector<std::string> lines;
  std::vector<std::string> ring;  // the lines a key search visits, in order
  size_t current = 0;
  bool in_section = false;
  // The last failure, as the reader keeps it.
  uint8_t status = IniFile::kStatusOk;

  bool FindSection(const std::string& name) {
    std::string wanted = Upper(name.substr(0, kMaxLine));
    if (wanted.size() > kSectionNameCut) wanted.resize(kSectionNameCut);
    const std::string target = "[" + wanted + "]";
    ring.clear();
    current = 0;
    in_section = false;
    status = IniFile::kStatusOk;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (Upper(lines[i]).compare(0, target.size(), target) != 0) continue;
      size_t j = i + 1;
      for (; j < lines.size() && !OpensSection(lines[j]); ++j) ring.push_back(lines[j]);
      // The line that ends the section is looked at before the search wraps.
      if (j < lines.size()) ring.push_back(lines[j]);
      // A section line that ends the file leaves an empty current line.
      if (ring.empty()) ring.push_back("");
      in_section = true;
      return true;
    }
    return false;
  }

  // The value part of the matching line, or false.
  bool FindKey(const std::string& key, std::string& line) {
    for (size_t n = 0; n < ring.size(); ++n) {
      const size_t at = (current + n) % ring.size();
      if (HoldsKey(ring[at], key)) {
        current = at;
        line = ring[at];
        return true;
      }
    }
    status = IniFile::kStatusKeyMissing;
    return false;
  }
};

std::string ValueOf(const std::string& line) {
  const ShortString text = Short(line);
  const TextView value = SplitKeyValue(text).right;
  return std::string(value.Data(), value.Length());
}

// An integer read of the value: the low bits of the number when found, the
// variable untouched otherwise; true only for a found, well-formed number.
template <typename Integer>
bool SameIntegerRead(IniFile& ini, bool (IniFile::*read)(TextView, Integer&),
                     const ShortString& key, bool found, const ShortString& text, Integer untouched) {
  Integer v = untouched;
  const bool result = (ini.*read)(key, v);
  const Integer want = found ? static_cast<Integer>(ParseNumber(text)) : untouched;
  return v == want && result == (found && ConversionOk());
}

// The typed reads against the model's value: found or not, the stored value
// and the conversion result.
void CheckTypedRead(IniFile& ini, Model& model, const std::string& key, uint8_t kind) {
  std::string line;
  const bool found = model.FindKey(key, line);
  const ShortString k = Short(key);
  const ShortString text = Short(found ? ValueOf(line) : "");
  bool result = false;
  bool same = true;
  switch (kind % 7) {
    case 0:
      same = SameIntegerRead<int32_t>(ini, &IniFile::ReadLongInt, k, found, text, 0x5A5A5A5A);
      break;
    case 1:
      same = SameIntegerRead<uint8_t>(ini, &IniFile::ReadByte, k, found, text, 0xA5);
      break;
    case 2:
      same = SameIntegerRead<uint16_t>(ini, &IniFile::ReadWord, k, found, text, 0xA55A);
      break;
    case 3:
      same = SameIntegerRead<int16_t>(ini, &IniFile::ReadInteger, k, found, text, -1234);
      break;
    case 4: {
      bool v = true;
      result = ini.ReadBool(k, v);
      const bool want = found ? ParseBool(text) : true;
      same = v == want && result == (found && ConversionOk());
      break;
    }
    case 5: {
      double v = -7.25;
      result = ini.ReadReal(k, v);
      const double want = found ? ParseReal(text) : -7.25;
      same = (v == want || (isnan(v) && isnan(want))) && result == (found && ConversionOk());
      break;
    }
    default: {
      ShortString v("untouched");
      const uint8_t max = static_cast<uint8_t>(kind * 37);
      result = ini.ReadString(k, v, max);
      ShortString want = found ? text : ShortString("untouched");
      if (found) want.CutTo(max);
      same = v == want && result == found;
      break;
    }
  }
  if (!same) fprintf(stderr, "key [%s] kind %d found %d\n", key.c_str(), kind % 7, found);
  Check(same, "a typed read differs from the model");
  Check(ini.Status == model.status, "wrong status after a typed read");
}

// The file written for every input, and removed after it.
char temp_name[64];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // tmpfs where there is one.
  snprintf(temp_name, sizeof temp_name, "%s/tp-fuzz-ini-%d.ini",
           access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", static_cast<int>(getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* f = fopen(temp_name, "wb");
  Check(f != nullptr && fwrite(file.data(), 1, file.size(), f) == file.size() && fclose(f) == 0,
        "cannot write the temporary file");

  Model model;
  model.lines = SplitLines(file);

  // Sections named by the file's own section lines, then the program's.
  std::vector<std::string> sections;
  std::vector<std::string> keys;
  for (const std::string& line : model.lines) {
    if (OpensSection(line) && sections.size() < kMaxSections) {
      const size_t close = line.find(']');
      sections.push_back(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    const size_t end = line.find_first_of("\t =");
    if (end != std::string::npos && end > 0 && keys.size() < kMaxKeys) keys.push_back(line.substr(0, end));
  }
  sections.push_back("Telprobe Defaults");
  // Reading out of file order exercises the wrap of the ring.
  if (mode & 1) std::reverse(keys.begin(), keys.end());
  for (const char* k : {"BaudRate", "ComPort", "ComPortIRQ", "ComPortAddr", "RxTimeout",
                        "DebugMode", "ContinueMode", "ErrorFile", "Missing"}) {
    keys.push_back(k);
  }

  // A failed read ends the program; nothing in a readable file may do that.
  const int code = fuzz::RunToEnd([&] {
    IniFile ini;
    Check(ini.Init(ShortString(temp_name), false), "cannot open the file");
    for (const std::string& section : sections) {
      const bool found = ini.FindSection(Short(section));
      Check(found == model.FindSection(section), "section found differs from the model");
      Check(ini.Status == IniFile::kStatusOk, "status after FindSection");
      if (!found) continue;
      uint8_t kind = mode;
      for (const std::string& key : keys) {
        if ((kind & 0x80) != 0) {
          CheckTypedRead(ini, model, key, kind);
        } else {
          std::string line;
          const bool want = model.FindKey(key, line);
          ShortString value("untouched");
          const uint8_t max = static_cast<uint8_t>(kind | 0x40);
          const bool got = ini.FindKey(Short(key), value, max);
          Check(got == want, "key found differs from the model");
          ShortString expected = want ? Short(ValueOf(line)) : ShortString("untouched");
          if (want) expected.CutTo(max);
          Check(value == expected, "key value differs from the model");
          Check(ini.Status == model.status, "wrong status after FindKey");
        }
        kind = static_cast<uint8_t>(kind * 5 + 3);
      }
    }
    ini.Done();
  });
  unlink(temp_name);
  Check(code == -1, "the reader ended the program");
  return 0;
}
