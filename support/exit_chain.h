// The exit-procedure chain: exit procedures ordered by a priority byte, run
// from one master procedure that sits in platform::ExitSlot; and the
// allocation-failure hook that makes an exhausted allocator return null.
#pragma once

#include "support/platform/platform.h"
#include "support/types.h"

// Start-up: keeps the content of ExitSlot and puts RunExitChain there.
void ExitChainInit();

// Registers proc to run at the end with the given priority: lower priorities
// run first, and among equal ones the latest registration first. A proc
// already registered is moved to its new place; it runs once. When no node
// can be allocated, the chain is left as it was.
void AddExitProc(platform::ExitProc proc, uint8_t priority);

// Unregisters proc; does nothing when it is not registered.
void RemoveExitProc(platform::ExitProc proc);

// The master exit procedure, called by Terminate with ExitSlot emptied: runs
// ErrorHook when enabled, then every procedure not yet run, then puts the
// slot content kept at start-up back. A procedure that terminates again
// makes Terminate call this anew, which goes on with the ones after it.
void RunExitChain();

// Run before the registered procedures when ErrorHookEnabled is set.
extern platform::ExitProc ErrorHook;
extern bool ErrorHookEnabled;

// Start-up, before every other module: from now on an allocation that finds
// memory exhausted returns null instead of ending the program.
void AllocationFailureHookInit();
