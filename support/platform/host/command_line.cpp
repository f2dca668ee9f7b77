// The program's command line on Linux: the arguments as the shell split
// them, handed out one at a time, and the path of the running executable.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"
#include "support/strings.h"

namespace {

// The process's own argv, which lives as long as the process.
int argument_count = 0;
char** argument_values = nullptr;
ShortString program_path;
bool program_path_noted = false;

// The resolved path of the executable; empty when it cannot be found or
// does not fit, since a cut path would name another directory.
ShortString FindProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    if (static_cast<size_t>(n) > ShortString::kMaxLength) return ShortString();
    return ShortString(buffer, static_cast<size_t>(n));
  }
  // Without /proc, a path typed with a directory still names the file.
  if (argv0 != nullptr && strchr(argv0, '/') != nullptr && realpath(argv0, buffer) != nullptr &&
      strlen(buffer) <= ShortString::kMaxLength) {
    return ShortString(buffer);
  }
  return ShortString();
}

[[noreturn]] void RefuseLongArgument(int number, size_t length) {
  // Only our own formatting: the run-time library is not up yet.
  ShortString message("telprobe: argument ");
  message.Append(FormatDecimal(number, 0));
  message.Append(" is too long (");
  message.Append(FormatDecimal(static_cast<int32_t>(length), 0));
  message.Append(" characters, at most 255)\n");
  ssize_t ignored = write(STDERR_FILENO, message.Data(), message.Length());
  (void)ignored;
  _exit(1);
}

// What the long options asked of the lines.
uint16_t line_wait_seconds = 0;
bool line_flow_control = false;

constexpr uint16_t kMaxWaitSeconds = 3600;

// "0" to "3600", decimal digits only.
bool TakeWaitSeconds(const char* value) {
  if (*value == '\0') return false;
  uint32_t seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    seconds = seconds * 10 + static_cast<uint32_t>(*c - '0');
    if (seconds > kMaxWaitSeconds) return false;
  }
  line_wait_seconds = static_cast<uint16_t>(seconds);
  return true;
}

bool TakeFlowControl(const char*) {
  line_flow_control = true;
  return true;
}

// The GNU long options beside --help and --version, one row each: the
// name, whether "=VALUE" follows it, what takes the value (false: not
// valid), and the usage's line for it.
struct LongOption {
  const char* name;
  bool has_value;
  bool (*take)(const char* value);
  const char* usage;
};
constexpr LongOption kLongOptions[] = {
    {"--wait", true, TakeWaitSeconds, "   --wait=<secs> wait up to secs (0-3600) for a missing or busy line"},
    {"--rtscts", false, TakeFlowControl, "   --rtscts      RTS/CTS hardware flow control on the device"},
};

}  // namespace

namespace host {

uint16_t LineWaitSeconds() { return line_wait_seconds; }

bool LineFlowControl() { return line_flow_control; }

void SetArguments(int argc, char** argv) {
  // Checked before anything is kept, so a long argument is refused rather
  // than cut.
  for (int i = 1; i < argc; ++i) {
    const size_t length = strlen(argv[i]);
    if (length > ShortString::kMaxLength) RefuseLongArgument(i, length);
  }
  argument_count = argc;
  argument_values = argv;
  program_path = FindProgramPath(argc > 0 ? argv[0] : nullptr);
  program_path_noted = true;
}

}  // namespace host

namespace platform {

bool CommandTail(ShortString& tail) {
  tail.Clear();
  return false;
}

bool TakeLongOption(const ShortString& argument) {
  char text[ShortString::kMaxLength + 1];
  argument.CopyToCString(text, sizeof text);
  // An argument with a NUL inside is none of them.
  if (strlen(text) != argument.Length()) return false;
  for (const LongOption& option : kLongOptions) {
    const size_t length = strlen(option.name);
    if (strncmp(text, option.name, length) != 0) continue;
    if (option.has_value ? text[length] == '=' : text[length] == '\0')
      return option.take(text + length + (option.has_value ? 1 : 0));
  }
  return false;
}

const char* LongOptionUsageLine(uint8_t index) {
  return index < sizeof kLongOptions / sizeof kLongOptions[0] ? kLongOptions[index].usage : nullptr;
}

bool Argument(uint16_t number, ShortString& argument) {
  argument.Clear();
  if (number < 1 || number >= argument_count) return false;
  argument = ShortString(argument_values[number]);
  return true;
}

void ProgramPath(ShortString& path) {
  if (!program_path_noted) {
    program_path = FindProgramPath(nullptr);
    program_path_noted = true;
  }
  path = program_path;
}

}  // namespace platform
