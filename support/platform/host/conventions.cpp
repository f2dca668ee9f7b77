// The Linux conventions of paths, of the program's own texts and of the
// user's terminal.
#include <unistd.h>

#include "support/platform/platform.h"
#include "support/platform/host/version.h"

namespace platform {

char DirectorySeparator() { return '/'; }

const char* TextLineEnd() { return "\n"; }

// U+2500 BOX DRAWINGS LIGHT HORIZONTAL.
const char* BoxHorizontalLine() { return "\xE2\x94\x80"; }

// Linux file systems tell case apart: a name is kept as typed.
bool FileNamesIgnoreCase() { return false; }

uint8_t PathLimit() { return 255; }

// A terminal acts on escape sequences (clear, retitle, report the cursor
// by typing into the shell); files and pipes take every byte as data.
bool ShowsControlsVisibly(Handle handle) { return isatty(handle) == 1; }

const char* VersionLine() { return host::kVersionLine; }

}  // namespace platform
