// Keys from a terminal: escape sequences to PC keystrokes, the terminal's
// modes switched only while keys are read and restored after, and Esc
// ending a wait without limit.
#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "support/keyboard.h"
#include "support/platform/host/vpc/terminal_keys.h"
#include "tests/common/port_lines.h"
#include "tests/common/pty_pair.h"
#include "tests/vpc/vpc_test_support.h"

namespace {

using vpc::BiosKey;

// A key word holds the scan code in its high byte and the character in its low byte: 1E61h is scan
// code 1Eh with 'a' (61h). The input is a C string, so a NUL byte cannot be part of a case.
struct KeyCase {
  const char* bytes;
  std::vector<BiosKey> keys;  // INT 16h function 10h words
};

// A case prints as its bytes, in test listings and failures alike.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.bytes)); }

class TerminalKeyTable : public ::testing::TestWithParam<KeyCase> {};

// The case's name spelled from its bytes: "Esc_LBr_1_Semi_5_C" for
// ESC [ 1 ; 5 C; a byte without a name of its own shows in hex ("xC3").
std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info) {
  // GoogleTest accepts only letters, digits and underscores in a parameter's name, so punctuation
  // and control bytes need a spelling.
  static const struct {
    char byte;
    const char* name;
  } kNames[] = {{'\x1b', "Esc"}, {'[', "LBr"},    {';', "Semi"}, {'~', "Tilde"}, {' ', "Space"},
                {'@', "At"},      {'\r', "CR"},    {'\n', "LF"},  {'\t', "Tab"},  {'\x7f', "Del"},
                {'\x03', "CtrlC"}};
  std::string name;
  for (const char* p = info.param.bytes; *p != '\0'; ++p) {
    if (!name.empty()) name += '_';
    const char* known = nullptr;
    for (const auto& n : kNames) {
      if (n.byte == *p) known = n.name;
    }
    if (known != nullptr) {
      name += known;
    } else if (isalnum(static_cast<unsigned char>(*p))) {
      name += *p;
    } else {
      // Exactly room for the x, two digits and the ending NUL. Without the cast a negative char
      // would widen to an int such as FFFFFFC3h, and the text would be cut short.
      char hex[4];
      snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(*p));
      name += hex;
    }
  }
  // An empty name would be refused as well, so a case without bytes still gets one.
  return name.empty() ? "Nothing" : name;
}

TEST_P(TerminalKeyTable, BytesBecomeBiosKeys) {
  const KeyCase& c = GetParam();
  vpc::TerminalKeys decoder;
  std::vector<BiosKey> keys;
  const std::string bytes = c.bytes;
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  // Feed holds back an escape sequence that may still go on; this call settles it. A lone ESC
  // becomes the Esc key, 011Bh, and "ESC [" becomes two keys, 011Bh and 1A5Bh.
  decoder.CompletePending(keys);
  EXPECT_EQ(c.keys, keys) << testing::PrintToString(bytes);
}

// The number after the semicolon is the modifier: with 5 (Ctrl) Right gives 74E0h, with 3 (Alt)
// Left gives 9B00h, and with 2 (Shift) Up stays the plain 48E0h. CR and LF are both Enter, and 7Fh
// is Backspace. A complete sequence that names no known key, ESC [ 99 ~, gives nothing at all.
// Bytes from 80h up arrive one by one with scan code 0, so C3 A9 makes two keys.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeyTable,
    ::testing::Values(
        KeyCase{"\x1b", {0x011B}}, KeyCase{"\x1b\x1b", {0x011B, 0x011B}}, KeyCase{"a", {0x1E61}},
        KeyCase{"A", {0x1E41}}, KeyCase{"\x03", {0x2E03}}, KeyCase{"\r", {0x1C0D}}, KeyCase{"\n", {0x1C0D}},
        KeyCase{"\t", {0x0F09}}, KeyCase{"\x7f", {0x0E08}}, KeyCase{"@", {0x0340}}, KeyCase{" ", {0x3920}},
        KeyCase{"\x1b[A", {0x48E0}}, KeyCase{"\x1bOB", {0x50E0}}, KeyCase{"\x1b[1;5C", {0x74E0}},
        KeyCase{"\x1b[1;3D", {0x9B00}}, KeyCase{"\x1b[1;2A", {0x48E0}}, KeyCase{"\x1b[H", {0x47E0}},
        KeyCase{"\x1b[4~", {0x4FE0}}, KeyCase{"\x1b[2~", {0x52E0}}, KeyCase{"\x1b[3;5~", {0x93E0}},
        KeyCase{"\x1b[6~", {0x51E0}}, KeyCase{"\x1bOP", {0x3B00}}, KeyCase{"\x1b[[E", {0x3F00}},
        KeyCase{"\x1b[21~", {0x4400}}, KeyCase{"\x1b[23~", {0x8500}}, KeyCase{"\x1b[1;2P", {0x5400}},
        KeyCase{"\x1b[24;5~", {0x8A00}}, KeyCase{"\x1b[24;3~", {0x8C00}}, KeyCase{"\x1b[15;2~", {0x5800}},
        KeyCase{"\x1b[Z", {0x0F00}}, KeyCase{"\x1bx", {0x2D00}}, KeyCase{"\x1b" "1", {0x7800}},
        KeyCase{"\x1b" "0", {0x8100}}, KeyCase{"\x1b[99~", {}}, KeyCase{"\x1b[A\x1b", {0x48E0, 0x011B}},
        KeyCase{"\x1b[", {0x011B, 0x1A5B}}, KeyCase{"\xc3\xa9", {0x00C3, 0x00A9}}),
    KeyCaseName);

TEST(TerminalKeys, SequenceSplitAcrossReadsIsOneKey) {
  vpc::TerminalKeys decoder;
  std::vector<BiosKey> keys;
  // CompletePending is not called here, so the two bytes stay pending and no key comes out; the
  // next read completes them to Ctrl-Up, 8DE0h.
  decoder.Feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Feed(reinterpret_cast<const uint8_t*>("1;5A"), 4, keys);
  EXPECT_EQ(std::vector<BiosKey>{0x8DE0}, keys);
}

// E0h in the low byte marks a grey key only beside a nonzero scan code: 48E0h becomes 4800h, while
// 00E0h is the character E0h itself and is kept.
TEST(TerminalKeys, StandardServiceKnowsNoGreyCharacter) {
  EXPECT_EQ(0x4800, vpc::StandardBiosKey(0x48E0));
  EXPECT_EQ(0x00E0, vpc::StandardBiosKey(0x00E0));
  EXPECT_EQ(0x1E61, vpc::StandardBiosKey(0x1E61));
}

// Puts the virtual PC's keyboard on the slave side of a pseudo-terminal; the tests type into the
// master side.
class TerminalKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    vpctest::FreshMachine();
    // Typing never blocks: a keyboard that stops reading fails the test.
    ASSERT_TRUE(pty_.Open(false, O_NONBLOCK));
    // Read before the keyboard is attached, so that the tests can compare against modes the
    // virtual PC has not touched.
    ASSERT_EQ(0, tcgetattr(pty_.slave, &original_));
    // A terminal not in line mode to begin with could not show that the mode was switched and
    // restored.
    ASSERT_TRUE(original_.c_lflag & ICANON);
    host::AttachKeyboard(pty_.slave);
    KeyboardInit();
  }
  void TearDown() override {
    host::AttachKeyboard(-1);
    host::ResetVirtualPc();
  }
  // The master does not block, so a full terminal shows up as a short write and fails here. ASSERT
  // leaves only this function, not the test that called it.
  void Type(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(pty_.master, bytes.data(), bytes.size()));
  }
  // Asks the terminal afresh on each call, since the modes change behind the test's back. It uses
  // EXPECT because ASSERT cannot stand in a function that returns a value.
  tcflag_t LocalModes() {
    termios t;
    EXPECT_EQ(0, tcgetattr(pty_.slave, &t));
    return t.c_lflag;
  }

  PtyPair pty_;
  termios original_{};
};

TEST_F(TerminalKeyboard, ModesChangeOnlyOnceKeysAreReadAndComeBackAtTheEnd) {
  EXPECT_EQ(original_.c_lflag, LocalModes()) << "touched before the program read a key";
  platform::ConsoleKeyAvailable();
  EXPECT_EQ(0u, LocalModes() & (ICANON | ECHO));
  EXPECT_TRUE(LocalModes() & ISIG) << "Ctrl-C must still be a signal";
  // The modes must be back after this call alone, before TearDown detaches the keyboard.
  host::StopVirtualPc();
  EXPECT_EQ(original_.c_lflag, LocalModes());
}

TEST_F(TerminalKeyboard, ConsoleExitProcedureRestoresTheTerminal) {
  // With the slot empty before ConsoleInit, the content it keeps and later puts back is known to
  // be null.
  platform::ExitSlot = nullptr;
  platform::ConsoleInit();
  platform::ConsoleKeyAvailable();
  ASSERT_NE(nullptr, platform::ExitSlot);
  platform::ExitProc proc = platform::ExitSlot;
  platform::ExitSlot = nullptr;
  proc();
  EXPECT_EQ(nullptr, platform::ExitSlot) << "the kept slot content is put back";
  EXPECT_EQ(original_.c_lflag, LocalModes());
}

TEST_F(TerminalKeyboard, KeysReachTheKeyboardModuleAsKeyCodes) {
  platform::ConsoleKeyAvailable();  // into key mode before typing
  Type("a\x1b[1;5C\x1b[A\x1b[24~");
  // The module's codes differ from the BIOS words: 'a' comes as 41h, the code of the capital.
  // Ctrl-Right, 74E0h from the decoder, comes as 4D00h for Right plus 20000h for Ctrl, and the E0h
  // of Up is gone.
  EXPECT_EQ(0x00000041u, ReadKey());
  EXPECT_EQ(0x00024D00u, ReadKey());
  EXPECT_EQ(0x00004800u, ReadKey());
  EXPECT_EQ(0x00008600u, ReadKey());
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(TerminalKeyboard, FlushEmptiesTheBuffer) {
  // While the terminal is in line mode, typed keys without a line end cannot be read, so key mode
  // has to come first.
  platform::ConsoleKeyAvailable();
  Type("xyz");
  // Bounded, so keys that never arrive fail the test rather than hang it.
  for (int tries = 0; tries < 2000 && !KeyWaiting(); ++tries) usleep(1000);
  // Without a key known to be waiting, the check after the flush would also pass on a buffer that
  // had been empty all along.
  ASSERT_TRUE(KeyWaiting()) << "the typed keys never arrived";
  FlushKeyboard();
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(TerminalKeyboard, EscEndsAWaitWithoutLimitOtherKeysDoNot) {
  vpctest::ScriptedLine line(1);
  UartPort port;
  ASSERT_TRUE(port.Init(IrqIndexOf(4), 0x3F8, 9600, 3, 1024, 128));
  // Zero sets no limit, and the scripted line sends nothing, so only a key can end the wait.
  port.SetRxTimeout(0);
  port.Open();
  platform::ConsoleKeyAvailable();
  Type("q\x1b");
  const ShortString got = NextLine(port);
  EXPECT_EQ(0, got.Length());
  // A wait ended by Esc reports itself as a time-out with an empty line, although no time ran out.
  EXPECT_TRUE(port.TimedOut);
  EXPECT_FALSE(KeyWaiting()) << "q was taken and dropped, Esc ended the wait";
  port.Done();
}

}  // namespace
