// Loading and saving the Settings through the settings-file object.
#include "app/settings_store.h"

#include "app/messages.h"
#include "app/standard_streams.h"
#include "ini/ini_file.h"
#include "support/platform/platform.h"

namespace {

ShortString program_directory;
// The file SaveSettings wrote or tried to write: its failure names it.
ShortString saved_path;

// What this run did with the settings files, for TraceSettingsFiles. The
// paths are plain storage, which a build without the trace (DOS) drops
// together with the code that fills it.
enum class Loaded : uint8_t { kNoneFound, kRead, kNotRead };
Loaded loaded = Loaded::kNoneFound;
struct KeptPath {
  uint8_t length;
  char text[ShortString::kMaxLength];
};
KeptPath loaded_path;
KeptPath written_path;  // empty unless SaveSettings wrote one

void Keep(KeptPath& kept, TextView path) {
  kept.length = path.Length();
  for (uint8_t i = 0; i < kept.length; ++i) kept.text[i] = path[i];
}

TextView Kept(const KeptPath& kept) { return TextView(kept.text, kept.length); }

bool WriteAll(IniFile& ini, const Settings& settings) {
  return ini.WriteSection(kSettingsSection) && ini.WriteLongInt("BaudRate", settings.BaudRate) &&
         ini.WriteLongInt("ComPort", settings.ComPort) &&
         ini.WriteLongInt("ComPortIRQ", settings.ComPortIRQ) &&
         ini.WriteHex("ComPortAddr", settings.ComPortAddr) &&
         ini.WriteLongInt("RxTimeout", settings.RxTimeout) &&
         ini.WriteBool("DebugMode", settings.DebugMode) &&
         ini.WriteBool("ContinueMode", settings.ContinueMode) &&
         // Only when on: a file of the defaults stays the nine lines older
         // copies of the program write and read.
         (!settings.ResultMode || ini.WriteBool("ResultMode", true)) &&
         ini.WriteString("ErrorFile", settings.ErrorFile);
}

}  // namespace

// The settings file to read, or with writing the one to write, whose
// directory is then made when missing: false when it cannot be. path is
// named either way.
bool FindSettingsFile(bool writing, ShortString& path) {
  path = ProgramDirectory();
  path.Append(kSettingsFileName);
  // A file beside the program is the settings of that copy (a portable
  // install, a build tree); otherwise that directory is the system's, and
  // the user's own file is elsewhere. The root, where a program directory
  // that cannot be found ends up, is never a program's.
  if (!platform::KeepsUserSettings()) return true;
  const bool unresolved = ProgramDirectory().Length() == 1;
  if (!unresolved && platform::FileExists(path)) return true;
  const bool have_user = platform::UserSettingsDirectory(path, writing);
  path.Append(kSettingsFileName);
  if (writing) return have_user;
  if (have_user && platform::FileExists(path)) return true;
  ShortString system;
  if (platform::SystemSettingsDirectory(system)) {
    path = system;
    path.Append(kSettingsFileName);
  }
  return true;
}

void LoadSettings(Settings& settings) {
  IniFile ini;
  ShortString path;
  FindSettingsFile(false, path);
  // A file that is there but cannot be read (on Linux: no regular file)
  // is taken as absent, with the reason where the platform gives one.
  if (platform::kTracesSettingsFiles) Keep(loaded_path, path);
  if (!ini.Init(path, false)) {
    if (platform::FileExists(path)) {
      platform::ReportFileFailure(path);
      loaded = Loaded::kNotRead;
    }
    return;
  }
  loaded = Loaded::kRead;
  if (ini.FindSection(kSettingsSection)) {
    ini.ReadLongInt("BaudRate", settings.BaudRate);
    ini.ReadByte("ComPort", settings.ComPort);
    ini.ReadByte("ComPortIRQ", settings.ComPortIRQ);
    int16_t address = static_cast<int16_t>(settings.ComPortAddr);
    ini.ReadInteger("ComPortAddr", address);
    settings.ComPortAddr = static_cast<uint16_t>(address);
    ini.ReadByte("RxTimeout", settings.RxTimeout);
    ini.ReadBool("DebugMode", settings.DebugMode);
    ini.ReadBool("ContinueMode", settings.ContinueMode);
    ini.ReadBool("ResultMode", settings.ResultMode);
    ini.ReadString("ErrorFile", settings.ErrorFile, ErrorFileMaxLength());
  }
  ini.Done();
}

Outcome SaveSettings(const Settings& settings) {
  // Kept beyond the call: a failure's outcome names it.
  ShortString& target = saved_path;
  const bool placed = FindSettingsFile(true, target);
  // The previous file stays untouched until the new one is complete, so a
  // full or write-protected disk cannot leave a half-written settings file.
  bool written = false;
  ShortString scratch;
  const platform::Handle handle = placed ? platform::CreateScratchFile(target, scratch) : platform::kNoHandle;
  if (handle != platform::kNoHandle) {
    IniFile ini;
    ini.InitWriter(handle);
    written = WriteAll(ini, settings);
    ini.Done();
    written = written && !ini.WriteFailed() && platform::ReplaceFile(scratch, target);
    if (!written) platform::DeleteFile(scratch);
  }
  if (written) {
    if (platform::kTracesSettingsFiles) Keep(written_path, target);
    return Outcome::GoOn();
  }
  StdErr.Flush();
  platform::ReportFileFailure(target);
  Outcome failed = Outcome::Error(exit_code::kSettingsNotWritten, message::kFailedWriting);
  failed.detail = target;
  return failed;
}

void TraceSettingsFiles(DebugTrace& trace) {
  switch (loaded) {
    case Loaded::kRead:
      trace.Note("settings file read: ", Kept(loaded_path));
      break;
    case Loaded::kNotRead:
      trace.Note("settings file not read: ", Kept(loaded_path));
      break;
    case Loaded::kNoneFound:
      trace.Note("settings file: none found");
      break;
  }
  if (written_path.length != 0) trace.Note("settings file written: ", Kept(written_path));
}

TextView ProgramDirectory() {
  if (!program_directory.Empty()) return program_directory;
  const char separator = platform::DirectorySeparator();
  const uint8_t max = platform::PathLimit();
  ShortString path;
  platform::ProgramPath(path);
  uint8_t keep = path.Length();
  while (keep > 0 && path[keep - 1] != separator) --keep;
  path.SetLength(keep);
  path.CutTo(max);
  if (path.Empty()) path = ".";
  if (platform::TrueName(path, program_directory)) {
    program_directory.CutTo(max);
  } else {
    program_directory.Clear();
  }
  if (program_directory.Empty() || program_directory.Last() != separator) {
    program_directory.Append(separator, max);
  }
  return program_directory;
}
