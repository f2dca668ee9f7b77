// Fuzz target: the arguments through the switch phase of start-up. The input
// is either a raw command tail for the tokenizer or (first byte odd) the
// arguments a shell would pass, NUL-separated, handed to the host. Checks:
// the tokenizer always progresses and never yields a blank outside quotes;
// shell arguments come back exactly as they were, the empty ones skipped;
// every switch either applies or ends the program with the exit code its
// letter selects and with the error line and usage that code calls for (-E
// only for a name the settings file could not keep).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/standard_streams.h"
#include "support/platform/host/host.h"
#include "support/short_string.h"
#include "tests/fuzz/fuzz_process_end.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_switches: %s\n", what);
    abort();
  }
}

std::string Str(const ShortString& s) { return std::string(s.Data(), s.Length()); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits the tail to its end, checking each step; returns the arguments up to
// the first empty one (where every caller stops).
std::vector<std::string> Tokenize(const ShortString& tail) {
  CommandLine line;
  line.SetCommandTail(tail);
  std::vector<std::string> arguments;
  bool ended = false;
  while (line.CommandTailCursor() <= tail.Length()) {
    const uint16_t before = line.CommandTailCursor();
    uint16_t start = before;
    while (start <= tail.Length() && IsBlank(tail[static_cast<uint8_t>(start - 1)])) ++start;
    const bool quoted = start <= tail.Length() && tail[static_cast<uint8_t>(start - 1)] == '"';
    const std::string argument = Str(line.NextArgument());
    Check(line.CommandTailCursor() > before, "the tokenizer did not move");
    Check(line.CommandTailCursor() <= tail.Length() + 2u, "the cursor ran far past the tail");
    for (char c : argument) {
      Check(quoted ? c != '"' : !IsBlank(c), "a separator inside an argument");
    }
    if (argument.empty()) ended = true;
    if (!ended) arguments.push_back(argument);
  }
  const uint16_t at_end = line.CommandTailCursor();
  Check(line.NextArgument().Empty() && line.CommandTailCursor() == at_end,
        "an argument after the end");
  return arguments;
}

// The exit code a switch letter ends with when its value is not accepted;
// -1 for the switches that accept any value.
int ErrorCodeOfLetter(char letter) {
  switch (letter) {
    case 'A': return 17;
    case 'B': return 13;
    case 'C': case 'D': return 18;
    case 'I': return 16;
    case 'P': return 11;
    case 'R': return 19;
    case 'T': return 15;
    case 'W': return -1;
    case '?': return 0;
    default: return 12;
  }
}

const char* MessageOf(int code, char letter) {
  switch (code) {
    case 11: return "Invalid comport specifier : ";
    case 12: return "Invalid switch : ";
    case 13: return "Invalid baud rate specifier : ";
    case 15: return "Invalid RX timeout specified : ";
    case 16: return "Invalid IRQ specified : ";
    case 17: return "Invalid port address specifier : ";
    case 18: return letter == 'C' ? "Invalid Continue parameter specified : "
                                  : "Invalid Debug parameter specified : ";
    case 19: return "Invalid Result parameter specified : ";
    default: return nullptr;
  }
}

void CheckSwitchEnd(int code, const std::string& argument) {
  const char* data;
  size_t size;
  // The host's GNU options, only exactly so.
  if (argument == "--help" || argument == "--version") {
    Check(code == 0, "a GNU option did not succeed");
    fuzz::CapturedText(&data, &size);
    const std::string text(data, size);
    Check(argument == "--help" ? text.compare(0, 1, "\n") == 0 && text.find("Usage:") != std::string::npos
                               : text == "telprobe 2.2\n",
          "a GNU option's text");
    return;
  }
  Check(argument != "--json", "--json ended the program");
  const char letter = argument.size() < 2 ? '\0' : static_cast<char>(toupper(argument[1]));
  if (letter == 'E') {
    std::string name = argument.substr(2);
    if (!name.empty() && (name[0] == ':' || name[0] == '=')) name.erase(0, 1);
    Check(name.size() > 243 || name.find_first_of("\r\n\x1a") != std::string::npos,
          "-E refused a name the settings file keeps");
    Check(code == 1, "-E refused with another code than 1");
    fuzz::CapturedText(&data, &size);
    const std::string text(data, size);
    Check(text.compare(0, 19, "telprobe: argument ") == 0 &&
              text.find(": the error file's name ") != std::string::npos && text.back() == '\n',
          "-E refused without its line");
    return;
  }
  const int expected = argument.size() < 2 ? 12 : ErrorCodeOfLetter(letter);
  Check(expected != -1, "a switch that takes any value ended the program");
  if (code != expected) {
    fprintf(stderr, "switch [%s]: exit code %d, expected %d\n", argument.c_str(), code, expected);
    Check(false, "wrong exit code for the switch");
  }
  fuzz::CapturedText(&data, &size);
  const std::string text(data, size);
  const std::string usage_start = "\n";
  if (code == 0) {
    Check(text.compare(0, 1, usage_start) == 0 && text.find("Usage:") != std::string::npos,
          "-? without the usage");
    return;
  }
  std::string line = MessageOf(code, letter);
  line += argument;
  if (line.size() > 255) line.resize(255);
  line = "Err " + std::to_string(code) + ": " + line + "\n";
  if (text.compare(0, line.size(), line) != 0) {
    fprintf(stderr, "expected line [%s]\ngot [%s]\n", line.c_str(), text.c_str());
    Check(false, "wrong error line");
  }
  Check(text.compare(line.size(), 1, usage_start) == 0 &&
            text.find("Usage:", line.size()) != std::string::npos,
        "a switch error without the usage");
}

// Configure's switch phase: every argument starting with "-" or "/" up to
// the first other one is applied in order. start puts the arguments at
// their first.
template <typename Start>
void RunSwitchPhase(Start start, const std::vector<std::string>& arguments) {
  Settings settings;
  size_t applied = 0;
  const int code = fuzz::RunToEnd([&] {
    StandardStreamsInit();
    const int capture = fuzz::CaptureHandle();
    for (TextStream* stream : {&StdOut, &StdErr, &Output}) {
      stream->Close();
      stream->OpenOnHandle(static_cast<platform::Handle>(capture));
    }
    SetDefaults(settings);
    CommandLine line;
    start(line);
    ShortString argument = line.NextArgument();
    while (!argument.Empty() && (argument[0] == '-' || argument[0] == '/')) {
      const Outcome outcome = ApplySwitch(settings, argument, line.ArgumentNumber());
      if (outcome.EndsRun()) EndRun(outcome);
      ++applied;
      Check(settings.ErrorFile.Length() <= ErrorFileMaxLength(), "error file name too long");
      argument = line.NextArgument();
    }
  });
  if (code == -1) return;
  Check(applied < arguments.size(), "the program ended with no switch to blame");
  CheckSwitchEnd(code, arguments[applied]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool shell_arguments = (data[0] & 1) != 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  if (!shell_arguments) {
    const ShortString tail(text, length > ShortString::kMaxLength ? ShortString::kMaxLength : length);
    RunSwitchPhase([&](CommandLine& line) { line.SetCommandTail(tail); }, Tokenize(tail));
    return 0;
  }

  std::vector<std::string> storage{"telprobe"};
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || text[i] == '\0') {
      storage.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  // The host refuses a longer argument by ending the process; that is
  // tested on the built program, not here.
  for (const std::string& s : storage) {
    if (s.size() > ShortString::kMaxLength) return 0;
  }
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  host::SetArguments(static_cast<int>(storage.size()), argv.data());

  std::vector<std::string> given;
  for (size_t i = 1; i < storage.size(); ++i) {
    if (!storage[i].empty()) given.push_back(storage[i]);
  }
  CommandLine line;
  line.Init();
  Check(line.CommandTailText().Empty(), "a tail beside split arguments");
  std::vector<std::string> arguments;
  for (ShortString a = line.NextArgument(); !a.Empty(); a = line.NextArgument()) {
    arguments.push_back(Str(a));
  }
  Check(arguments == given, "shell arguments not kept");
  RunSwitchPhase([](CommandLine& split) { split.Init(); }, given);
  return 0;
}
