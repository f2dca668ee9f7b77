/*
 * Checks what command-line arguments do to a Settings record, and what the program writes and
 * returns when an argument ends the run. Accepted switches run in the test process itself: they
 * are applied to a record holding the defaults, which is then compared with a second one changed
 * by hand. Refusals and requests for the usage or version run inside RunToEnd, because EndRun ends
 * the process, and are judged by exit code and the bytes on both handles. The last test covers the
 * step that fills in port, IRQ and address.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/settings.h"
#include "tests/app/process_ending.h"
#include "tests/app/usage_text.h"

namespace {

std::string Text(const ShortString& s) { return std::string(s.Data(), s.Length()); }

// Puts all compared fields into one string, so a single comparison also catches a change to a
// field the switch should have left alone. A new field of Settings has to be added here, or the
// tests below will not notice changes to it.
std::string Describe(const Settings& s) {
  return "BaudRate=" + std::to_string(s.BaudRate) + " ComPort=" + std::to_string(s.ComPort) +
         " ComPortIRQ=" + std::to_string(s.ComPortIRQ) +
         " ComPortAddr=" + std::to_string(s.ComPortAddr) +
         " RxTimeout=" + std::to_string(s.RxTimeout) + " DebugMode=" + std::to_string(s.DebugMode) +
         " ContinueMode=" + std::to_string(s.ContinueMode) +
         " ResultMode=" + std::to_string(s.ResultMode) + " ErrorFile=[" + Text(s.ErrorFile) +
         "] WriteSettings=" + std::to_string(s.WriteSettings) +
         " JsonOutput=" + std::to_string(s.JsonOutput);
}

// Gives a fresh record per call, so no row of a table sees what an earlier row changed.
Settings Defaults() {
  Settings s;
  SetDefaults(s);
  return s;
}

TEST(SetDefaults, GivesTheBuiltInValues) {
  Settings s;
  // Each field first gets a value other than its default; one that SetDefaults left out would keep
  // it and show up in the comparison.
  s.BaudRate = 1;
  s.ComPort = 9;
  s.ComPortIRQ = 9;
  s.ComPortAddr = 9;
  s.RxTimeout = 9;
  s.DebugMode = s.ContinueMode = s.ResultMode = s.WriteSettings = s.JsonOutput = true;
  s.ErrorFile = "X";
  SetDefaults(s);
  EXPECT_EQ(Describe(s),
            "BaudRate=9600 ComPort=1 ComPortIRQ=0 ComPortAddr=0 RxTimeout=4 DebugMode=0 "
            "ContinueMode=0 ResultMode=0 ErrorFile=[] WriteSettings=0 JsonOutput=0");
}

struct SwitchCase {
  // Applied in order to the same record, so a row can switch something on and then off again.
  std::vector<std::string> arguments;
  std::function<void(Settings&)> change;  // what they do to the defaults
};

TEST(ApplySwitch, ChangesItsOneFieldOnly) {
  // Longer than DOS keeps (80); the longest the settings file can keep.
  const std::string long_name = "/tmp/" + std::string(238, 'n');
  // Numbers are cut to the width of their field: -T300 gives 300 - 256 = 44, -I$10A gives 266 -
  // 256 = 10, -I-1 gives 255 and -A$123456 keeps 3456h. A port counts by its first digit, so -P12
  // means 1. Rows with an empty change end at the defaults again; their first argument sets the
  // field, so that the second has something to undo.
  const SwitchCase cases[] = {
      {{"-P2"}, [](Settings& s) { s.ComPort = 2; }},
      {{"-p:com2"}, [](Settings& s) { s.ComPort = 2; }},
      {{"-P=2"}, [](Settings& s) { s.ComPort = 2; }},
      {{"-PCOM2"}, [](Settings& s) { s.ComPort = 2; }},
      {{"-P12"}, [](Settings& s) { s.ComPort = 1; }},
      {{"-P4x"}, [](Settings& s) { s.ComPort = 4; }},
      {{"-P5"}, [](Settings& s) { s.ComPort = 5; }},
      {{"-P0"}, [](Settings& s) { s.ComPort = 0; }},
      {{"-A$2E8"}, [](Settings& s) { s.ComPortAddr = 0x2E8; }},
      {{"-a=$2e8"}, [](Settings& s) { s.ComPortAddr = 0x2E8; }},
      {{"-A744"}, [](Settings& s) { s.ComPortAddr = 0x2E8; }},
      {{"-A$10000"}, [](Settings& s) { s.ComPortAddr = 0; }},
      {{"-A$123456"}, [](Settings& s) { s.ComPortAddr = 0x3456; }},
      {{"-B19200"}, [](Settings& s) { s.BaudRate = 19200; }},
      {{"/B19200"}, [](Settings& s) { s.BaudRate = 19200; }},
      {{"-b:$1C200"}, [](Settings& s) { s.BaudRate = 115200; }},
      {{"-B0"}, [](Settings& s) { s.BaudRate = 0; }},
      // The least rate, and one above the latch's reach that the host's
      // lines take.
      {{"-B2"}, [](Settings& s) { s.BaudRate = 2; }},
      {{"-B4000000"}, [](Settings& s) { s.BaudRate = 4000000; }},
      {{"-T300"}, [](Settings& s) { s.RxTimeout = 44; }},
      {{"-T0"}, [](Settings& s) { s.RxTimeout = 0; }},
      {{"-t:2"}, [](Settings& s) { s.RxTimeout = 2; }},
      {{"-I9"}, [](Settings& s) { s.ComPortIRQ = 9; }},
      {{"-I$10A"}, [](Settings& s) { s.ComPortIRQ = 10; }},
      {{"-I-1"}, [](Settings& s) { s.ComPortIRQ = 255; }},
      {{"-C"}, [](Settings& s) { s.ContinueMode = true; }},
      {{"-C+"}, [](Settings& s) { s.ContinueMode = true; }},
      {{"-con"}, [](Settings& s) { s.ContinueMode = true; }},
      {{"-CY"}, [](Settings& s) { s.ContinueMode = true; }},
      {{"-C=true"}, [](Settings& s) { s.ContinueMode = true; }},
      {{"-C", "-C-"}, [](Settings&) {}},
      {{"-C", "-COFF"}, [](Settings&) {}},
      {{"-C", "-C:n"}, [](Settings&) {}},
      {{"-R"}, [](Settings& s) { s.ResultMode = true; }},
      {{"-r+"}, [](Settings& s) { s.ResultMode = true; }},
      {{"-RON"}, [](Settings& s) { s.ResultMode = true; }},
      {{"-R=yes"}, [](Settings& s) { s.ResultMode = true; }},
      {{"-R", "-R-"}, [](Settings&) {}},
      {{"-R", "-ROFF"}, [](Settings&) {}},
      {{"-R", "-rno"}, [](Settings&) {}},
      {{"--json"}, [](Settings& s) { s.JsonOutput = true; }},
      {{"-D"}, [](Settings& s) { s.DebugMode = true; }},
      {{"/d1"}, [](Settings& s) { s.DebugMode = true; }},
      {{"-D", "-D0"}, [](Settings&) {}},
      {{"-Estdout"}, [](Settings& s) { s.ErrorFile = "STDOUT"; }},
      {{"-E:StdErr"}, [](Settings& s) { s.ErrorFile = "STDERR"; }},
      {{"-E/var/log/Modem.err"}, [](Settings& s) { s.ErrorFile = "/var/log/Modem.err"; }},
      {{"-e=telprobe.err"}, [](Settings& s) { s.ErrorFile = "telprobe.err"; }},
      {{"-Estdout.txt"}, [](Settings& s) { s.ErrorFile = "stdout.txt"; }},
      {{"-Ex", "-E"}, [](Settings&) {}},
      {{"-Ex", "-E="}, [](Settings&) {}},
      {{"-E" + long_name},
       [&](Settings& s) { s.ErrorFile = ShortString(long_name.c_str()); }},
      {{"-W"}, [](Settings& s) { s.WriteSettings = true; }},
      {{"/wanything"}, [](Settings& s) { s.WriteSettings = true; }},
      // A later switch overrides an earlier one.
      {{"-P2", "-P3"}, [](Settings& s) { s.ComPort = 3; }},
  };
  for (const SwitchCase& c : cases) {
    Settings actual = Defaults();
    for (const std::string& a : c.arguments) {
      // The outcome must not end the run; otherwise the program would stop at a switch it accepts.
      EXPECT_FALSE(ApplySwitch(actual, ShortString(a.c_str()), 1).EndsRun()) << a;
    }
    Settings expected = Defaults();
    c.change(expected);
    // Only the row's last argument is named on failure, while the loop above names the exact one
    // that was refused.
    EXPECT_EQ(Describe(actual), Describe(expected)) << "after " << c.arguments.back();
  }
}

struct SwitchError {
  const char* argument;
  int exit_code;
  // The message up to the argument; the number before it and the usage after it are added in the
  // comparison.
  const char* text;
};

TEST(ApplySwitch, RejectsWithTheArgumentAsTypedAndTheUsage) {
  // Continue and Debug share code 18, so only the text tells them apart. A lone O is refused for
  // -C, -D and -R, as it could begin ON or OFF. -B1 fails although -B0 and -B2 pass in the table
  // above.
  const SwitchError cases[] = {
      {"-PCOM", 11, "Invalid comport specifier : "},
      {"-pcom", 11, "Invalid comport specifier : "},
      {"-P", 11, "Invalid comport specifier : "},
      {"-P:", 11, "Invalid comport specifier : "},
      {"-PX", 11, "Invalid comport specifier : "},
      {"-P-2", 11, "Invalid comport specifier : "},
      {"-Pcom 2", 11, "Invalid comport specifier : "},
      {"-X", 12, "Invalid switch : "},
      {"/xyz", 12, "Invalid switch : "},
      {"-", 12, "Invalid switch : "},
      {"/", 12, "Invalid switch : "},
      {"-:P2", 12, "Invalid switch : "},
      {"-B", 13, "Invalid baud rate specifier : "},
      {"-b9600baud", 13, "Invalid baud rate specifier : "},
      // Rates no UART runs at; 0 alone means "closed".
      {"-B1", 13, "Invalid baud rate specifier : "},
      {"-B-300", 13, "Invalid baud rate specifier : "},
      {"-B-0x", 13, "Invalid baud rate specifier : "},
      {"-T", 15, "Invalid RX timeout specified : "},
      {"-Tfast", 15, "Invalid RX timeout specified : "},
      {"-I", 16, "Invalid IRQ specified : "},
      {"-Irq5", 16, "Invalid IRQ specified : "},
      {"-A", 17, "Invalid port address specifier : "},
      {"-a=$3g8", 17, "Invalid port address specifier : "},
      {"-CO", 18, "Invalid Continue parameter specified : "},
      {"-Cmaybe", 18, "Invalid Continue parameter specified : "},
      {"-d:o", 18, "Invalid Debug parameter specified : "},
      {"-Rmaybe", 19, "Invalid Result parameter specified : "},
      {"-RO", 19, "Invalid Result parameter specified : "},
      // Long options other than the host's are switch letters.
      {"--JSON", 12, "Invalid switch : "},
  };
  for (const SwitchError& c : cases) {
    // The body runs in the child, so its Settings never reach this process; only the ending comes
    // back.
    const ProcessEnding ending = RunToEnd([&] {
      Settings s = Defaults();
      // Kept for comparison after the call. On a difference the child leaves with 252, a code no
      // row expects, and the exit code check below fails.
      const Settings before = s;
      const Outcome outcome = ApplySwitch(s, c.argument, 1);
      // A refused switch changes nothing.
      if (Describe(s) != Describe(before)) _exit(252);
      EndRun(outcome);
    });
    EXPECT_EQ(ending.exit_code, c.exit_code) << c.argument;
    // For -X this is "Err 12: Invalid switch : -X", a line end and then the usage, with the
    // argument in the case it was typed.
    EXPECT_EQ(ending.handle2, "Err " + std::to_string(c.exit_code) + ": " + c.text +
                                  c.argument + "\n" + kExpectedUsage);
    EXPECT_EQ(ending.handle1, "");
  }
}

// The settings file keeps "ErrorFile = " and the name on one line of at
// most 255 characters, ended by CR LF: what it could not keep is refused,
// and the refusal names the argument by its number.
TEST(ApplySwitch, RefusesAnErrorFileNameTheSettingsFileCannotKeep) {
  // One character too many: "ErrorFile = " takes 12, and 12 + 244 = 256. The table of accepted
  // switches holds the longest name that fits, 5 + 238 = 243.
  const std::string too_long = "-E" + std::string(244, 'e');
  const std::string cannot_keep = "holds a CR, LF or 1Ah byte, which the settings file cannot keep";
  const struct {
    std::string argument;
    std::string reason;
  } cases[] = {
      {too_long, "is longer than the 243 characters the settings file can keep"},
      {"-Ea\rb", cannot_keep}, {"/e:a\nb", cannot_keep}, {"-E=a\x1A", cannot_keep},
  };
  for (const auto& c : cases) {
    const ProcessEnding ending = RunToEnd([&] {
      Settings s = Defaults();
      const Settings before = s;
      // The argument number is 3 here, not 1 as elsewhere, so the message proves that the number
      // passed in is the one reported.
      const Outcome outcome = ApplySwitch(s, ShortString(c.argument.c_str()), 3);
      if (Describe(s) != Describe(before)) _exit(252);
      EndRun(outcome);
    });
    // These refusals end with 1 and a single line, without the "Err" number and the usage that the
    // switch errors carry.
    EXPECT_EQ(ending.exit_code, 1) << c.argument;
    EXPECT_EQ(ending.handle2, "telprobe: argument 3: the error file's name " + c.reason + "\n");
  }
}

TEST(ApplySwitch, QuestionMarkShowsTheUsageAndSucceeds) {
  // Whatever follows the question mark is ignored.
  for (const char* argument : {"-?", "/?anything"}) {
    const ProcessEnding ending = RunToEnd([&] {
      Settings s = Defaults();
      EndRun(ApplySwitch(s, argument, 1));
    });
    EXPECT_EQ(ending.exit_code, 0) << argument;
    // The text goes to handle 2 even though the run succeeds; --help in the next test writes the
    // same text to handle 1.
    EXPECT_EQ(ending.handle2, kExpectedUsage);
  }
}

TEST(ApplySwitch, GnuOptionsOfTheHostGoToStandardOutput) {
  const struct {
    const char* argument;
    std::string out;
  } cases[] = {{"--help", kExpectedUsage}, {"--version", "telprobe 2.2\n"}};
  for (const auto& c : cases) {
    const ProcessEnding ending = RunToEnd([&] {
      Settings s = Defaults();
      EndRun(ApplySwitch(s, c.argument, 1));
    });
    EXPECT_EQ(ending.exit_code, 0) << c.argument;
    EXPECT_EQ(ending.handle1, c.out);
    // Handle 2 must stay empty, which tells these options from -? with its equal exit code.
    EXPECT_EQ(ending.handle2, "");
  }
}

struct PortCase {
  // The record before the call; a zero IRQ or address means that none was given.
  uint8_t port, irq;
  uint16_t address;
  uint8_t want_port, want_irq;
  uint16_t want_address;
};

// Ports 1 to 4 are valid, and any other becomes port 1. A nonzero IRQ or address is kept even
// then: port 5 with address 2E8h ends as port 1, IRQ 4, address still 2E8h.
TEST(ApplyPortDefaults, FillsInWhatIsZeroFromTheNumberOfAValidPort) {
  const PortCase cases[] = {
      {1, 0, 0, 1, 4, 0x3F8},      {2, 0, 0, 2, 3, 0x2F8},      {3, 0, 0, 3, 4, 0x3E8},
      {4, 0, 0, 4, 3, 0x2E8},      {0, 0, 0, 1, 4, 0x3F8},      {5, 0, 0, 1, 4, 0x3F8},
      {255, 0, 0, 1, 4, 0x3F8},    {5, 0, 0x2E8, 1, 4, 0x2E8},  {2, 9, 0, 2, 9, 0x2F8},
      {4, 0, 0x100, 4, 3, 0x100},  {3, 15, 0xFFFF, 3, 15, 0xFFFF},
  };
  for (const PortCase& c : cases) {
    Settings s = Defaults();
    s.ComPort = c.port;
    s.ComPortIRQ = c.irq;
    s.ComPortAddr = c.address;
    // Copied after the inputs are set, so all other fields are expected to come through unchanged.
    Settings expected = s;
    expected.ComPort = c.want_port;
    expected.ComPortIRQ = c.want_irq;
    expected.ComPortAddr = c.want_address;
    ApplyPortDefaults(s);
    EXPECT_EQ(Describe(s), Describe(expected));
  }
}

}  // namespace
