// Integer types and small compiler shims shared by the whole tree.
// Only the compiler's own freestanding headers are used, so this builds for
// the 16-bit DOS target as well as for Linux.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Marks a function that never returns to its caller.
#define TP_NORETURN [[noreturn]]
