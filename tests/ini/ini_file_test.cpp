// IniFile: the reader's ring search and its status codes, the typed reads
// and writes, reads with a default, the table of virtual operations, and
// writers that lose lines.
#include "ini/ini_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

std::string Str(TextView s) { return std::string(s.Data(), s.Length()); }
// Callers keep the text within 255 characters, the most a ShortString holds; the path test asserts
// that bound before it converts its long name.
ShortString S(const std::string& s) { return ShortString(s.data(), s.size()); }

// Lines joined with the given line end; the last one gets it too unless
// last_end is false.
std::string Join(const std::vector<std::string>& lines, const std::string& end, bool last_end = true) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || last_end) out += end;
  }
  return out;
}

// The indented header is a decoy: were it accepted, the next line would end the section at once
// and every lookup would miss. The lower-case baudrate and the second Telprobe Defaults block must
// not be picked up either, since keys match by case and the first matching section wins.
const std::vector<std::string> kSettings = {
    "; lines before the first section belong to none",
    "ComPort = 7",
    "[Other]",
    "ComPort = 9",
    " [Telprobe Defaults]",
    "[TELPROBE defaults] trailing comment",
    "",
    "BaudRate = 19200",
    "ComPortIRQ = 5",
    "ComPortAddr=$2E8",
    "",
    "ComPort\t= 2",
    "Flag",
    "Spaced \t",
    "baudrate = 1",
    "ErrorFile = \" C:\\LOG.TXT \"",
    "Tail = a=b",
    "[Next]",
    "OnlyNext = 1",
    "[Telprobe Defaults]",
    "Second = 1",
};

// A reader positioned in a section of a fixture file.
class Reader {
 public:
  // The section is looked up only after a successful Init, and Done runs only then too. A test
  // must check Found() itself, because a missing section or file does not fail here.
  Reader(const std::string& bytes, const char* section = "Telprobe Defaults") {
    path_ = dir_.Write("t.ini", bytes);
    ok_ = ini_.Init(S(path_), false);
    if (ok_) found_ = ini_.FindSection(section);
  }
  ~Reader() {
    if (ok_) ini_.Done();
  }
  IniFile& operator*() { return ini_; }
  IniFile* operator->() { return &ini_; }
  bool Found() const { return found_; }
  const std::string& Path() const { return path_; }

  // The value of key, or "<missing>".
  std::string Get(const char* key) {
    // FindKey leaves value alone on a miss, so the preset marker survives and tells a missing key
    // from one whose value is empty.
    ShortString value("<missing>");
    ini_.FindKey(key, value, 255);
    return Str(value);
  }

 private:
  // Declared before ini_ so that it is destroyed after it; the destructor body has already called
  // Done by then.
  TempDir dir_;
  std::string path_;
  IniFile ini_;
  bool ok_ = false;
  bool found_ = false;
};

class IniReaderLineEnds : public ::testing::TestWithParam<const char*> {};

// Keys in any order, keys that share a prefix, keys of other sections and
// lines that only look like key or section lines, with CR LF and with LF
// line ends.
TEST_P(IniReaderLineEnds, FindsKeysOfTheFirstMatchingSectionInAnyOrder) {
  Reader r(Join(kSettings, GetParam()));
  ASSERT_TRUE(r.Found());
  // The order matters: ComPort stands after BaudRate and ComPortAddr in the file, so asking for
  // BaudRate next has to wrap round to the section's start. ComPort must also pass over ComPortIRQ
  // and ComPortAddr. Flag misses because neither a blank nor an equals sign follows the name,
  // while Spaced has trailing blanks and reads as empty. The last BaudRate shows that a run of
  // misses does not spoil later searches.
  const std::vector<std::pair<const char*, const char*>> lookups = {
      {"ComPort", "2"},       {"BaudRate", "19200"}, {"ComPortAddr", "$2E8"},
      {"ComPort", "2"},       {"ComPortIRQ", "5"},   {"ErrorFile", " C:\\LOG.TXT "},
      {"Spaced", ""},         {"Tail", "a=b"},       {"Flag", "<missing>"},
      {"OnlyNext", "<missing>"}, {"Second", "<missing>"}, {"BAUDRATE", "<missing>"},
      {"", "<missing>"},      {"BaudRate", "19200"},
  };
  for (const auto& [key, expected] : lookups) EXPECT_EQ(r.Get(key), expected) << key;
}

TEST_P(IniReaderLineEnds, MissingKeySetsStatus5AndLeavesValue) {
  Reader r(Join(kSettings, GetParam()));
  ShortString value("kept");
  EXPECT_FALSE(r->FindKey("OnlyNext", value, 255));
  EXPECT_EQ(r->Status, IniFile::kStatusKeyMissing);
  EXPECT_EQ(Str(value), "kept");
  // A later hit does not clear the code; only FindSection does.
  EXPECT_TRUE(r->FindKey("ComPort", value, 255));
  EXPECT_EQ(r->Status, IniFile::kStatusKeyMissing);
  // Moving to another section also moves the bounds of the search: ComPort exists in two other
  // sections but is missing from this one.
  EXPECT_TRUE(r->FindSection("Next"));
  EXPECT_EQ(r->Status, IniFile::kStatusOk);
  EXPECT_EQ(r.Get("OnlyNext"), "1");
  EXPECT_EQ(r.Get("ComPort"), "<missing>");
}

// The name generator goes by index, so the order of the values and the names CrLf and Lf must stay
// in step.
INSTANTIATE_TEST_SUITE_P(LineEnds, IniReaderLineEnds, ::testing::Values("\r\n", "\n"),
                         [](const auto& info) { return std::string(info.index == 0 ? "CrLf" : "Lf"); });

TEST(IniReader, SectionAtTheEndOfTheFile) {
  // Last line without a line end: every key is still found.
  Reader last(Join({"[A]", "X = 1", "Y = 2"}, "\r\n", false), "A");
  // Y before X forces a step backwards, and Y after the failed Z shows that a full round without a
  // hit leaves the reader usable.
  ASSERT_TRUE(last.Found());
  EXPECT_EQ(last.Get("Y"), "2");
  EXPECT_EQ(last.Get("X"), "1");
  EXPECT_EQ(last.Get("Z"), "<missing>");
  EXPECT_EQ(last->Status, IniFile::kStatusKeyMissing);
  EXPECT_EQ(last.Get("Y"), "2");

  // The section line is the file's last line, with and without line end.
  for (bool end : {true, false}) {
    // X stands before the header, so a search that wrapped to the start of the file instead of the
    // start of the section would wrongly find it.
    Reader empty(Join({"X = 1", "[A]"}, "\r\n", end), "A");
    ASSERT_TRUE(empty.Found());
    EXPECT_EQ(empty.Get("X"), "<missing>");
    EXPECT_EQ(empty->Status, IniFile::kStatusKeyMissing);
  }

  // A section ended at once by the next one.
  Reader none(Join({"[A]", "[B]", "X = 1"}, "\r\n"), "A");
  ASSERT_TRUE(none.Found());
  EXPECT_EQ(none.Get("X"), "<missing>");
}

TEST(IniReader, EndOfTextByteEndsTheFile) {
  // The hex escape ends at Y, which is no hex digit, so the line begins with the byte 1Ah followed
  // by Y. Both the rest of section A and the header of B lie behind that byte and must stay out of
  // reach.
  Reader r(Join({"[A]", "X = 1", "\x1AY = 2", "[B]"}, "\r\n"), "A");
  ASSERT_TRUE(r.Found());
  EXPECT_EQ(r.Get("X"), "1");
  EXPECT_EQ(r.Get("Y"), "<missing>");
  EXPECT_FALSE(r->FindSection("B"));
}

TEST(IniReader, LongLinesAndSectionNames) {
  // The request has 50 letters and the header only 40, yet they must match: letters past the
  // fortieth do not count.
  const std::string long_name(50, 'n');
  const std::string long_value(300, 'v');
  Reader r(Join({"[" + long_name.substr(0, 40) + "]", "Long = " + long_value, "Next = 1"}, "\r\n"),
           long_name.c_str());
  ASSERT_TRUE(r.Found());
  // A line is cut at 255 characters and "Long = " takes 7 of them, which leaves 248 of the 300
  // letters. The cut-off rest must be skipped and not read as a line of its own, or Next would not
  // follow.
  EXPECT_EQ(r.Get("Long"), long_value.substr(0, 255 - 7));
  EXPECT_EQ(r.Get("Next"), "1");
  ShortString value;
  EXPECT_TRUE(r->FindKey("Long", value, 4));
  EXPECT_EQ(Str(value), "vvvv");
}

TEST(IniReader, SectionNotFound) {
  Reader empty("", "A");
  EXPECT_FALSE(empty.Found());
  // A section that is not there is reported by the return value alone; Status keeps its code for a
  // file that cannot be opened.
  EXPECT_EQ(empty->Status, IniFile::kStatusOk);
  Reader other(Join({"[B]", "X = 1"}, "\r\n"), "A");
  EXPECT_FALSE(other.Found());
  EXPECT_EQ(other->Status, IniFile::kStatusOk);
  // No section to search in.
  EXPECT_EQ(other.Get("X"), "<missing>");
  EXPECT_EQ(other->Status, IniFile::kStatusKeyMissing);
}

TEST(IniReader, FileGoneBeforeFindSection) {
  Reader r(Join({"[A]", "X = 1"}, "\r\n"), "A");
  ASSERT_TRUE(r.Found());
  // The reader is still in use when the name disappears. FindSection goes back to the file by
  // name, so it fails, and no section is left for the lookup after it.
  ASSERT_EQ(remove(r.Path().c_str()), 0);
  EXPECT_FALSE(r->FindSection("A"));
  EXPECT_EQ(r->Status, IniFile::kStatusCannotOpen);
  EXPECT_EQ(r.Get("X"), "<missing>");
}

TEST(IniFileStatus, WrongDirectionAndFailedConstruction) {
  TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Init(S(dir.File("missing.ini")), false));
  EXPECT_EQ(ini.Status, IniFile::kStatusCannotOpen);
  // The parent directory does not exist, so the file cannot be created. Init is called again on
  // the same object without Done, since the first call failed.
  EXPECT_FALSE(ini.Init(S(dir.File("no/such/dir.ini")), true));
  EXPECT_EQ(ini.Status, IniFile::kStatusCannotCreate);

  IniFile writer;
  ASSERT_TRUE(writer.Init(S(dir.File("w.ini")), true));
  EXPECT_EQ(writer.Status, IniFile::kStatusOk);
  ShortString value("kept");
  EXPECT_FALSE(writer.FindKey("X", value, 255));
  EXPECT_EQ(writer.Status, IniFile::kStatusNotReading);
  // Codes stay until something replaces them, so Status is cleared by hand to prove that
  // FindSection sets the code itself.
  writer.Status = 0;
  EXPECT_FALSE(writer.FindSection("A"));
  EXPECT_EQ(writer.Status, IniFile::kStatusNotReading);
  int32_t number = 7;
  EXPECT_FALSE(writer.ReadLongInt("X", number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(Str(value), "kept");
  writer.Done();

  Reader r(Join({"[A]", "X = 1"}, "\r\n"), "A");
  EXPECT_FALSE(r->WriteKey("X", "2"));
  EXPECT_EQ(r->Status, IniFile::kStatusNotWriting);
  r->Status = 0;
  EXPECT_FALSE(r->WriteSection("B"));
  EXPECT_EQ(r->Status, IniFile::kStatusNotWriting);
  // A write refused for its direction is a matter of Status only; WriteFailed is for lines that
  // were accepted and then lost.
  EXPECT_FALSE(r->WriteFailed());
  EXPECT_EQ(ReadWholeFile(r.Path()), "[A]\r\nX = 1\r\n");
}

// Linux paths nest deeper than DOS's 79 characters: the name is used whole.
TEST(IniFileName, KeptWholeUpToThePlatformsPathLimit) {
  TempDir dir;
  const std::string name = dir.File(std::string(100, 'x'));
  ASSERT_GT(name.size(), 79u);
  ASSERT_LE(name.size(), 255u);
  IniFile writer;
  ASSERT_TRUE(writer.Init(S(name), true));
  writer.WriteSection("A");
  writer.Done();
  EXPECT_EQ(ReadWholeFile(name), "[A]\r\n");
}

// Typed reads of one value text: what each stores and whether it counts as
// read.
struct TypedCase {
  const char* text;
  uint8_t byte;
  // Holds for all four reads, not just the byte: success depends on whether the text is a number,
  // never on whether it fits the type.
  bool byte_ok;
  int16_t integer;
  uint16_t word;
  int32_t longint;
};

TEST(IniTypedRead, IntegersKeepTheLowBits) {
  // Values too big for a type wrap instead of failing. 300 is 12Ch, whose low byte 2Ch is 44;
  // 70000 is 11170h, which leaves 70h in a byte and 1170h, or 4464, in 16 bits. Hex needs the
  // dollar sign, so 3F8 is no number, and text that is no number stores 0.
  const std::vector<TypedCase> cases = {
      {"300", 44, true, 300, 300, 300},
      {"$1FF", 255, true, 511, 511, 511},
      {"$FFFF", 255, true, -1, 65535, 65535},
      {"-5", 251, true, -5, 65531, -5},
      {"$3F8", 0xF8, true, 1016, 1016, 1016},
      {"70000", 0x70, true, 4464, 4464, 70000},
      {"3F8", 0, false, 0, 0, 0},
      {"", 0, false, 0, 0, 0},
  };
  for (const TypedCase& c : cases) {
    Reader r("[A]\r\nV = " + std::string(c.text) + "\r\n", "A");
    // 99 is no expected result, so a variable that a failed read left untouched would show up
    // against the 0 it should have stored.
    uint8_t b = 99;
    int16_t i = 99;
    uint16_t w = 99;
    int32_t l = 99;
    EXPECT_EQ(r->ReadByte("V", b), c.byte_ok) << c.text;
    EXPECT_EQ(r->ReadInteger("V", i), c.byte_ok) << c.text;
    EXPECT_EQ(r->ReadWord("V", w), c.byte_ok) << c.text;
    EXPECT_EQ(r->ReadLongInt("V", l), c.byte_ok) << c.text;
    EXPECT_EQ(b, c.byte) << c.text;
    EXPECT_EQ(i, c.integer) << c.text;
    EXPECT_EQ(w, c.word) << c.text;
    EXPECT_EQ(l, c.longint) << c.text;
  }
}

TEST(IniTypedRead, BoolsRealsAndStrings) {
  Reader r(Join({"[A]", "Yes = yes", "Off = off", "T = T", "Minus = -", "Maybe = maybe", "Real = 1.5e1",
                 "BadReal = 1.5x", "Str = abcdef", "NoValue"},
                "\r\n"),
           "A");
  const std::vector<std::pair<const char*, bool>> bools = {{"Yes", true}, {"Off", false}, {"T", true}, {"Minus", false}};
  for (const auto& [key, expected] : bools) {
    // Starts as the opposite of the expected value, so a read that stores nothing cannot pass.
    bool value = !expected;
    EXPECT_TRUE(r->ReadBool(key, value)) << key;
    EXPECT_EQ(value, expected) << key;
  }
  // Two kinds of failure differ here: a key with unusable text stores false, while an absent key
  // leaves the variable as it was.
  bool flag = true;
  EXPECT_FALSE(r->ReadBool("Maybe", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_FALSE(r->ReadBool("Absent", flag));
  EXPECT_TRUE(flag);

  double real = 0;
  EXPECT_TRUE(r->ReadReal("Real", real));
  EXPECT_DOUBLE_EQ(real, 15.0);
  EXPECT_FALSE(r->ReadReal("BadReal", real));
  EXPECT_EQ(real, 0.0);

  ShortString text("kept");
  // Cutting the value to the caller's maximum still counts as a successful read.
  EXPECT_TRUE(r->ReadString("Str", text, 3));
  EXPECT_EQ(Str(text), "abc");
  text = "kept";
  EXPECT_FALSE(r->ReadString("NoValue", text, 80));
  EXPECT_EQ(Str(text), "kept");
}

TEST(IniTypedRead, KeyLineWithoutEqualsReadsAsEmptyString) {
  // The blank after Key makes the difference: with it the line counts as a key with an empty
  // value, without it, as with NoValue above, the key is missing.
  Reader r("[A]\r\nKey \r\n", "A");
  ShortString text("kept");
  EXPECT_TRUE(r->ReadString("Key", text, 80));
  EXPECT_TRUE(text.Empty());
}

TEST(IniWriter, WritesExactLinesThatReadBack) {
  TempDir dir;
  const std::string path = dir.File("w.ini");
  IniFile w;
  ASSERT_TRUE(w.Init(S(path), true));
  EXPECT_TRUE(w.WriteSection("Telprobe Defaults"));
  EXPECT_TRUE(w.WriteLongInt("Neg", -5));
  EXPECT_TRUE(w.WriteLongInt("Baud", 19200));
  EXPECT_TRUE(w.WriteHex("Addr", 1016));
  EXPECT_TRUE(w.WriteHex("Zero", 0));
  EXPECT_TRUE(w.WriteBool("On", true));
  EXPECT_TRUE(w.WriteBool("Off", false));
  EXPECT_TRUE(w.WriteReal("R2", 1.5, 2));
  EXPECT_TRUE(w.WriteReal("R0", 1.5, 0));
  EXPECT_TRUE(w.WriteString("Empty", ""));
  EXPECT_TRUE(w.WriteString("Path", "c:\\x y"));
  EXPECT_TRUE(w.WriteKey("Raw", " as is "));
  w.Done();
  // Asked after Done, because buffered lines reach the file only then and an earlier answer could
  // miss a failure.
  EXPECT_FALSE(w.WriteFailed());
  // The separator is a blank, an equals sign and a blank even for an empty value, and WriteKey
  // adds its text unaltered, so Raw shows two blanks. 1.5 with no decimals is rounded to 2.
  EXPECT_EQ(ReadWholeFile(path),
            "[Telprobe Defaults]\r\nNeg = -5\r\nBaud = 19200\r\nAddr = $3F8\r\nZero = $0\r\n"
            "On = 1\r\nOff = 0\r\nR2 = 1.50\r\nR0 = 2\r\nEmpty = \r\nPath = c:\\x y\r\nRaw =  as is \r\n");

  IniFile r;
  ASSERT_TRUE(r.Init(S(path), false));
  ASSERT_TRUE(r.FindSection("telprobe defaults"));
  int32_t l = 0;
  int16_t i = 0;
  bool b = false;
  double d = 0;
  ShortString s("x");
  EXPECT_TRUE(r.ReadLongInt("Neg", l));
  EXPECT_EQ(l, -5);
  EXPECT_TRUE(r.ReadInteger("Addr", i));
  EXPECT_EQ(i, 1016);
  EXPECT_TRUE(r.ReadBool("On", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(r.ReadReal("R2", d));
  EXPECT_DOUBLE_EQ(d, 1.5);
  EXPECT_TRUE(r.ReadString("Empty", s, 80));
  EXPECT_TRUE(s.Empty());
  EXPECT_TRUE(r.ReadString("Path", s, 80));
  EXPECT_EQ(Str(s), "c:\\x y");
  r.Done();
}

TEST(IniReadDefault, ReaderGetsValueOrDefaultAndWritesNothing) {
  const std::string file = Join({"[A]", "N = 12", "Bad = x", "B = on", "R = 2.25", "S = text"}, "\r\n");
  Reader r(file, "A");
  EXPECT_EQ(r->ReadLongIntDefault("N", 5), 12);
  EXPECT_EQ(r->ReadLongIntDefault("Missing", 5), 5);
  // The miss first sets the key-missing code; the attempt to write the default is then refused on
  // a reader, and its code replaces the first.
  EXPECT_EQ(r->Status, IniFile::kStatusNotWriting);
  EXPECT_EQ(r->ReadLongIntDefault("Bad", 5), 5);
  EXPECT_TRUE(r->ReadBoolDefault("B", false));
  EXPECT_TRUE(r->ReadBoolDefault("Missing", true));
  // The digit count applies to writing a default only: 2.25 comes back whole although one decimal
  // is given.
  EXPECT_DOUBLE_EQ(r->ReadRealDefault("R", 1.0, 1), 2.25);
  EXPECT_DOUBLE_EQ(r->ReadRealDefault("Missing", 1.0, 1), 1.0);
  EXPECT_EQ(Str(r->ReadStringDefault("S", "def")), "text");
  EXPECT_EQ(Str(r->ReadStringDefault("Missing", "def")), "def");
  EXPECT_EQ(r->Status, IniFile::kStatusNotWriting);
  EXPECT_EQ(ReadWholeFile(r.Path()), file);
}

TEST(IniReadDefault, WriterWritesTheDefault) {
  TempDir dir;
  const std::string path = dir.File("w.ini");
  IniFile w;
  ASSERT_TRUE(w.Init(S(path), true));
  EXPECT_EQ(w.ReadLongIntDefault("L", -3), -3);
  EXPECT_FALSE(w.ReadBoolDefault("B", false));
  EXPECT_DOUBLE_EQ(w.ReadRealDefault("R", 0.125, 3), 0.125);
  EXPECT_EQ(Str(w.ReadStringDefault("S", "dflt")), "dflt");
  // Each lookup on a writer is refused and sets this code, and the successful write of the default
  // does not clear it.
  EXPECT_EQ(w.Status, IniFile::kStatusNotReading);
  w.Done();
  EXPECT_EQ(ReadWholeFile(path), "L = -3\r\nB = 0\r\nR = 0.125\r\nS = dflt\r\n");
}

// Replaces the two primitive operations: every typed operation must follow.
class ScriptedIni : public IniFile {
 public:
  bool FindKey(TextView key, ShortString& value, uint8_t max) override {
    found.push_back(Str(key));
    if (key == "Missing") return false;
    value = "$10";
    // The override has to honour max itself, as callers pass their limit down: ReadString with 2
    // gets "$1" from "$10".
    value.CutTo(max);
    return true;
  }
  bool WriteKey(TextView key, TextView value) override {
    written.push_back(Str(key) + "=" + Str(value));
    return true;
  }
  std::vector<std::string> found;
  std::vector<std::string> written;
};

TEST(IniVirtualTable, TypedOperationsCallTheDescendantsPrimitives) {
  TempDir dir;
  ScriptedIni ini;
  // An empty file and no FindSection are enough, since the overridden primitives never look at the
  // file. For the same reason WriteHex succeeds below although the object was opened for reading.
  ASSERT_TRUE(ini.Init(S(dir.Write("t.ini", "")), false));
  uint8_t b = 0;
  int32_t l = 0;
  ShortString s;
  EXPECT_TRUE(ini.ReadByte("Byte", b));
  EXPECT_EQ(b, 16);
  EXPECT_TRUE(ini.ReadLongInt("Long", l));
  EXPECT_EQ(l, 16);
  EXPECT_TRUE(ini.ReadString("Str", s, 2));
  EXPECT_EQ(Str(s), "$1");
  EXPECT_EQ(ini.ReadLongIntDefault("Dflt", 7), 16);
  EXPECT_EQ(ini.ReadLongIntDefault("Missing", 7), 7);
  EXPECT_TRUE(ini.ReadBoolDefault("Missing", true));
  EXPECT_TRUE(ini.WriteHex("Hex", 255));
  EXPECT_EQ(ini.found, (std::vector<std::string>{"Byte", "Long", "Str", "Dflt", "Missing", "Missing"}));
  // Defaults pass through WriteKey as text, true as 1 and 255 in hex as $FF. Dflt is absent
  // because its lookup succeeded, so nothing had to be written.
  EXPECT_EQ(ini.written, (std::vector<std::string>{"Missing=7", "Missing=1", "Hex=$FF"}));
  ini.Done();
}

TEST(IniWriteFailure, DeviceThatIsFullFailsByTheClose) {
  IniFile w;
  // On Linux this device opens normally and refuses each write for lack of space. The results of
  // the two writes are not checked, as buffering decides when the error appears.
  ASSERT_TRUE(w.Init("/dev/full", true));
  w.WriteSection("A");
  w.WriteLongInt("X", 1);
  w.Done();
  EXPECT_TRUE(w.WriteFailed());
}

// Buffered lines that the file cannot take show only when Done flushes.
TEST(IniWriteFailure, FileSizeLimitShowsAfterDone) {
  TempDir dir;
  const std::string path = dir.File("w.ini");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past the size limit raises SIGXFSZ, which by default kills the process; with the signal
  // ignored, the write fails with an error instead.
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  // The two lines take 11 and 9 bytes, well over 8. Only the soft limit is lowered, so it can be
  // raised again afterwards.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  IniFile w;
  // Results are kept in variables and checked after the limit and the signal action are restored.
  // A failing ASSERT returns at once and would leave both in force for the tests that follow in
  // this process.
  bool opened = w.Init(S(path), true);
  bool lines_ok = opened && w.WriteSection("Section") && w.WriteLongInt("Key", 1);
  bool failed_before_done = opened && w.WriteFailed();
  if (opened) w.Done();

  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(lines_ok);
  EXPECT_FALSE(failed_before_done);
  EXPECT_TRUE(w.WriteFailed());
}

}  // namespace
