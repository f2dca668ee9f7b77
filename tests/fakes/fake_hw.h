// A recording stand-in for the hardware half of the platform (ports, the
// interrupt flag, vectors and stubs, BIOS ticks and keyboard, cursor and
// console attribute), for register-level tests. Every port access and every
// change of the interrupt flag is logged in order; port reads are played
// from scripts or from a small register map.
#pragma once

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/platform/platform.h"

namespace fake_hw {

enum class Op : uint8_t { kIn, kOut, kOutWord, kCli, kSti };

struct Access {
  Op op;
  uint16_t port;   // 0 for kCli, kSti
  uint16_t value;  // the byte read or written, or the word written
};

// Back to the power-on state: empty log, no registers and no scripts, the
// interrupt flag set, the original vector table, tick count 0 advancing one
// tick per read, no keys, attribute 7.
void Reset();

const std::vector<Access>& Log();
void ClearLog();
// The log in data-sheet notation: "out 3FBh,83h", "outw 3F8h,000Ch",
// "in 3FDh", "cli", "sti". Reads leave out the value they returned.
std::vector<std::string> Trace();
// Only the writes ("out" and "outw"), in order.
std::vector<std::string> Writes();
std::string Format(const Access& access);

// Register map: a write stores its byte (a word write its two bytes, at
// port and port + 1). A read returns the next scripted value for its port,
// else the stored byte, else FFh (an empty bus).
void SetRegister(uint16_t port, uint8_t value);
uint8_t Register(uint16_t port);
// Values the next reads of port return, in order, before the map is used.
void ScriptReads(uint16_t port, std::initializer_list<uint8_t> values);
// Scripted reads of port not yet consumed.
size_t PendingReads(uint16_t port);

bool InterruptsEnabled();

// The vector table starts with a distinct value per vector.
platform::CodeAddress OriginalVector(uint8_t vector);
platform::CodeAddress Vector(uint8_t vector);
// Runs what the vector holds, as the processor does on an interrupt: when
// it is a stub's address, RunIrqStub of that stub with the interrupt flag
// cleared, then the flag as before. Returns whether a stub ran.
bool Deliver(uint8_t vector);

// BIOS tick count. Each read calls the read hook (if any) first, returns the
// count, then advances it by the step.
void SetTicks(uint32_t ticks);
uint32_t Ticks();
void SetTickStep(uint32_t step);
void SetTickReadHook(std::function<void()> hook);
uint32_t TickReads();
// Calls of platform::Idle, and the wake tick of the latest.
uint32_t Idles();
uint32_t LastWakeTick();

// Keystrokes (character in the low byte, scan code in the high byte) queued
// in the BIOS buffer. Reading an empty queue returns 0.
void PushKey(uint16_t key);
size_t KeysQueued();
void SetEnhancedKeyboard(bool present);

// Console state as the program left it.
uint8_t CursorStart();
uint8_t CursorEnd();
uint8_t CursorColumn();
uint8_t CursorRow();

}  // namespace fake_hw
