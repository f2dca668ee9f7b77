// What DOS tells the program about itself: the command tail and the
// environment in the program segment prefix, canonical paths, and the
// conventions of DOS text and file names.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

namespace platform {

namespace {
constexpr uint16_t kTailLength = 0x80;
constexpr uint16_t kTailText = 0x81;
constexpr uint8_t kMaxTail = 127;
constexpr uint16_t kEnvironmentSegment = 0x2C;
// An environment block is at most 32 KiB; a damaged one must not make us
// scan the whole of memory.
constexpr uint16_t kMaxEnvironment = 0x8000;
constexpr uint16_t kTrueName = 0x6000;
constexpr uint16_t kDosPathBuffer = 128;
}  // namespace

bool CommandTail(ShortString& tail) {
  uint16_t psp = dos::OwnSegment();
  uint8_t length = dos::PeekByte(psp, kTailLength);
  if (length > kMaxTail) length = kMaxTail;
  tail.Clear();
  for (uint8_t i = 0; i < length; ++i) tail.Append(static_cast<char>(dos::PeekByte(psp, kTailText + i)));
  return true;
}

bool Argument(uint16_t, ShortString& argument) {
  argument.Clear();
  return false;
}

void ProgramPath(ShortString& path) {
  path.Clear();
  uint16_t environment = dos::PeekWord(dos::OwnSegment(), kEnvironmentSegment);
  if (environment == 0) return;
  // The variables end with an empty one (two NULs in a row); DOS 3 and
  // later follow it with a string count and the program's full path.
  uint16_t at = 0;
  while (dos::PeekByte(environment, at) != 0 || dos::PeekByte(environment, at + 1) != 0) {
    if (++at >= kMaxEnvironment) return;
  }
  at += 2;
  if (dos::PeekWord(environment, at) == 0) return;
  at += 2;
  for (;;) {
    char c = static_cast<char>(dos::PeekByte(environment, at++));
    if (c == '\0' || !path.Append(c)) return;
  }
}

bool TrueName(const ShortString& path, ShortString& canonical) {
  char source[ShortString::kMaxLength + 1];
  char result[kDosPathBuffer];
  path.CopyToCString(source, sizeof source);
  dos::Registers r = dos::Call(kTrueName);
  r.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source));
  r.di = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(result));
  if (!dos::Run(r)) return false;
  result[kDosPathBuffer - 1] = '\0';
  canonical = ShortString(result);
  return true;
}

char DirectorySeparator() { return '\\'; }
const char* TextLineEnd() { return "\r\n"; }
const char* BoxHorizontalLine() { return "\xC4"; }
bool FileNamesIgnoreCase() { return true; }

// What DOS function 60h and the 8.3 names of 64-character directories fit in.
uint8_t PathLimit() { return 79; }

bool ShowsControlsVisibly(Handle) { return false; }

void ReportFailureReason(uint16_t) {}

const char* VersionLine() { return nullptr; }

bool TakeLongOption(const ShortString&) { return false; }

const char* LongOptionUsageLine(uint8_t) { return nullptr; }

const char* ManualReference() { return "TELPROBE.TXT"; }

// The settings file lives beside the program only.
bool KeepsUserSettings() { return false; }
bool UserSettingsDirectory(ShortString& directory, bool) {
  directory.Clear();
  return false;
}
bool SystemSettingsDirectory(ShortString& directory) {
  directory.Clear();
  return false;
}

}  // namespace platform
