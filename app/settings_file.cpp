// Loading and saving the Settings through the settings-file object.
#include "app/settings_file.h"

#include "app/messages.h"
#include "settings/ini_file.h"
#include "support/platform/platform.h"

namespace {

// Within DOS's 8.3 names, since the same code runs there.
constexpr const char kTemporaryFileName[] = "TELPROBE.$$$";

// Filled by the first ProgramDirectory call and reused afterwards; empty means not worked out yet.
ShortString program_directory;

// Joins without adding a separator, relying on ProgramDirectory to end its result with one.
ShortString InProgramDirectory(const char* file_name) {
  ShortString path = ProgramDirectory();
  path.Append(file_name);
  return path;
}

// The && chain stops at the first write that fails, so later keys are not attempted and the caller
// gets false.
bool WriteAll(IniFile& ini, const Settings& settings) {
  return ini.WriteSection(kSettingsSection) && ini.WriteLongInt("BaudRate", settings.BaudRate) &&
         ini.WriteLongInt("ComPort", settings.ComPort) &&
         ini.WriteLongInt("ComPortIRQ", settings.ComPortIRQ) &&
         ini.WriteHex("ComPortAddr", settings.ComPortAddr) &&
         ini.WriteLongInt("RxTimeout", settings.RxTimeout) &&
         ini.WriteBool("DebugMode", settings.DebugMode) &&
         ini.WriteBool("ContinueMode", settings.ContinueMode) &&
         ini.WriteString("ErrorFile", settings.ErrorFile);
}

}  // namespace

// Needs settings already filled with defaults: when the file cannot be opened or lacks the
// section, they stay as they came.
void LoadSettings(Settings& settings) {
  IniFile ini;
  if (!ini.Init(InProgramDirectory(kSettingsFileName), false)) return;
  if (ini.FindSection(kSettingsSection)) {
    ini.ReadLongInt("BaudRate", settings.BaudRate);
    ini.ReadByte("ComPort", settings.ComPort);
    ini.ReadByte("ComPortIRQ", settings.ComPortIRQ);
    // The address passes through a signed 16-bit variable with its bits unchanged: E000h is -8192
    // in between and E000h again afterwards.
    int16_t address = static_cast<int16_t>(settings.ComPortAddr);
    ini.ReadInteger("ComPortAddr", address);
    settings.ComPortAddr = static_cast<uint16_t>(address);
    ini.ReadByte("RxTimeout", settings.RxTimeout);
    ini.ReadBool("DebugMode", settings.DebugMode);
    ini.ReadBool("ContinueMode", settings.ContinueMode);
    ini.ReadString("ErrorFile", settings.ErrorFile, kErrorFileMaxLength);
  }
  ini.Done();
}

// Returns only on success; a failure ends the program with exit code 40 and the target's path in
// the message.
void SaveSettings(const Settings& settings) {
  const ShortString target = InProgramDirectory(kSettingsFileName);
  const ShortString temporary = InProgramDirectory(kTemporaryFileName);
  // The previous file stays untouched until the new one is complete, so a
  // full or write-protected disk cannot leave a half-written settings file.
  bool written = false;
  IniFile ini;
  if (ini.Init(temporary, true)) {
    written = WriteAll(ini, settings);
    ini.Done();
    // The order matters: ReplaceFile runs last, and only when every write succeeded and the closed
    // file reports no failure.
    written = written && !ini.WriteFailed() && platform::ReplaceFile(temporary, target);
    // Also reached when the replacement itself fails, so no temporary file is left behind on
    // purpose.
    if (!written) platform::DeleteFile(temporary);
  }
  if (written) return;
  ShortString text = message::kFailedWriting;
  text.Append(target);
  ExitWithError(exit_code::kSettingsNotWritten, text, false);
}

ShortString ProgramDirectory() {
  if (!program_directory.Empty()) return program_directory;
  const char separator = platform::DirectorySeparator();
  const uint8_t max = platform::PathLimit();
  ShortString path;
  platform::ProgramPath(path);
  // Cuts the program's name off but keeps the separator: C:\TOOLS\TP.EXE becomes C:\TOOLS\. With
  // no separator, keep reaches 0 and the current directory is used.
  uint8_t keep = path.Length();
  while (keep > 0 && path[keep - 1] != separator) --keep;
  path.SetLength(keep);
  path.CutTo(max);
  if (path.Empty()) path = ".";
  ShortString canonical;
  if (platform::TrueName(path, canonical)) {
    canonical.CutTo(max);
    program_directory = canonical;
  } else {
    program_directory.Clear();
  }
  if (program_directory.Empty() || program_directory.Last() != separator) {
    program_directory.Append(separator, max);
  }
  return program_directory;
}
