// The program's command line on Linux: the tail rebuilt from the split
// arguments, and the path of the running executable.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "support/platform/host/host.h"
#include "support/platform/platform.h"
#include "support/strings.h"

namespace {

constexpr size_t kMaxTail = ShortString::kMaxLength;

ShortString command_tail;
ShortString program_path;
bool program_path_noted = false;

bool NeedsQuotes(const char* argument) {
  if (argument[0] == '\0' || argument[0] == '"') return true;
  for (const char* p = argument; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') return true;
  }
  return false;
}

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

[[noreturn]] void RefuseLongTail(size_t length) {
  // Only our own formatting: the run-time library is not up yet.
  ShortString message("telprobe: the command line is too long (");
  message.Append(FormatDecimal(static_cast<int32_t>(length), 0));
  message.Append(" characters of arguments, at most 255)\n");
  ssize_t ignored = write(STDERR_FILENO, message.Data(), message.Length());
  (void)ignored;
  _exit(1);
}

}  // namespace

namespace host {

void SetArguments(int argc, char** argv) {
  // Counted in full before anything is kept, so a long line is refused
  // rather than cut.
  size_t length = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) ++length;
    length += strlen(argv[i]) + (NeedsQuotes(argv[i]) ? 2 : 0);
  }
  if (length > kMaxTail) RefuseLongTail(length);

  command_tail.Clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_tail.Append(' ');
    const bool quoted = NeedsQuotes(argv[i]);
    if (quoted) command_tail.Append('"');
    command_tail.Append(argv[i]);
    if (quoted) command_tail.Append('"');
  }
  program_path = FindProgramPath(argc > 0 ? argv[0] : nullptr);
  program_path_noted = true;
}

}  // namespace host

namespace platform {

void CommandTail(ShortString& tail) { tail = command_tail; }

void ProgramPath(ShortString& path) {
  if (!program_path_noted) {
    program_path = FindProgramPath(nullptr);
    program_path_noted = true;
  }
  path = program_path;
}

}  // namespace platform
