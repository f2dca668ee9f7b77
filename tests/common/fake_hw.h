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
// tick per read, an empty keyboard buffer, cursor lines 6-7 not yet moved,
// attribute 1Fh (so that a program's own attribute shows).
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

// The UART base whose line LineHungUp reports as hung up; 0: none.
void SetHungUpLine(uint16_t uart_base);
// What SetLineRate answers (true at start), and the calls it had so far,
// each as "3F8h 230400 after N", N the accesses logged before it.
void SetLineRateAnswer(bool taken);
std::vector<std::string> LineRates();

// The BIOS keyboard buffer of 16 words at 0040:001E, with head and tail
// offsets as the BIOS keeps them; a keystroke is its character in the low
// byte and its scan code in the high byte. A BIOS read of an empty buffer
// (which would wait for ever) fails the test and returns 0.
constexpr uint16_t kKeyBufferStart = 0x1E;
constexpr uint16_t kKeyBufferEnd = 0x3E;
// Stores a keystroke as the BIOS keyboard interrupt would.
void PushKey(uint16_t key);
void PushKey(uint8_t character, uint8_t scan_code);
size_t KeysQueued();
void SetEnhancedKeyboard(bool present);
// Calls of the BIOS read services (plain and enhanced) so far.
int BiosKeyReads();
int EnhancedKeyReads();
// Whether the buffer's tail was ever written with the interrupt flag clear.
bool TailWrittenWithInterruptsOff();
// Calls of ConsoleKeyAvailable so far; the hook runs at each, before it
// answers.
int ConsolePolls();
void SetConsolePollHook(std::function<void()> hook);

// Console state as the program left it. The cursor position starts at 0,0
// (no real position: the screen counts from 1,1).
void SetCursorShape(uint8_t start_line, uint8_t end_line);
uint8_t CursorStart();
uint8_t CursorEnd();
uint8_t CursorColumn();
uint8_t CursorRow();
int CursorMoves();
uint8_t TextAttribute();
// The text attribute when the cursor was last moved.
uint8_t AttributeAtMove();

}  // namespace fake_hw
