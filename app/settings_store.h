// The Settings kept in the settings file TELPROBE.INI, which lives in the
// program's own directory (on Linux only when one is there; otherwise the
// user's, read from the system's settings while the user has none):
// loading the section "Telprobe Defaults" into the Settings, saving them
// back (-W), and finding the program's directory. The file object itself is
// IniFile (ini/).
#pragma once

#include "app/debug_trace.h"
#include "app/outcome.h"
#include "app/settings.h"
#include "support/short_string.h"

// The settings file's section and name.
constexpr const char kSettingsSection[] = "Telprobe Defaults";
constexpr const char kSettingsFileName[] = "TELPROBE.INI";

// Replaces the fields whose keys the file holds; a missing file, section or
// key leaves them as they are, a value that does not convert gives 0 or off.
// Reports nothing.
void LoadSettings(Settings& settings);

// Rewrites the whole file with the nine lines of the settings (ten with
// ResultMode on, which only then has its line, after ContinueMode) and
// goes on.
// The new file is written beside it and put in its place only when every
// line reached the disk; otherwise the previous file is left as it was,
// nothing is left beside it, and the outcome is error 40 naming the file
// (on Linux the line with the reason is written already, on StdErr's
// handle).
Outcome SaveSettings(const Settings& settings);

// Debug mode's account of the settings files: the one LoadSettings read
// ("settings file read: PATH"), or that it found none ("settings file:
// none found"), or one it found but could not read ("settings file not
// read: PATH"; the reason is on standard error already), then the one
// SaveSettings wrote ("settings file written: PATH"). Only where
// platform::kTracesSettingsFiles.
void TraceSettingsFiles(DebugTrace& trace);

// The canonical directory of the program file with a trailing separator,
// at most platform::PathLimit() characters; the root when it cannot be
// resolved. Found on the
// first call and kept: later calls make no platform call, and the view
// stays good for the whole run.
TextView ProgramDirectory();
