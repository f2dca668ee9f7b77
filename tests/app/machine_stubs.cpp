// The PC parts the app tests never reach. The virtual PC is not linked into
// them (the port is a scripted double), but the port base, the interrupt
// routing and the support library refer to its hardware operations; these
// stand in and abort if anything does reach them. (The virtual PC's
// shut-down comes from tests/common.)
#include <cstdlib>

#include "support/platform/platform.h"

namespace {
[[noreturn]] void Unreachable() { std::abort(); }
}  // namespace

namespace platform {
uint8_t PortIn(uint16_t) { Unreachable(); }
void PortOut(uint16_t, uint8_t) { Unreachable(); }
void DisableInterrupts() { Unreachable(); }
void EnableInterrupts() { Unreachable(); }
CodeAddress GetInterruptVector(uint8_t) { Unreachable(); }
void SetInterruptVector(uint8_t, CodeAddress) { Unreachable(); }
CodeAddress IrqStubAddress(uint8_t) { Unreachable(); }
bool LineHungUp(uint16_t) { Unreachable(); }
bool SetLineRate(uint16_t, int32_t) { Unreachable(); }
uint32_t BiosTickCount() { Unreachable(); }
void Idle(uint32_t) { Unreachable(); }
uint16_t KeyBufferHead() { Unreachable(); }
uint16_t KeyBufferTail() { Unreachable(); }
void SetKeyBufferTail(uint16_t) { Unreachable(); }
bool EnhancedKeyboardFlag() { Unreachable(); }
uint16_t BiosReadKey() { Unreachable(); }
uint16_t BiosReadEnhancedKey() { Unreachable(); }
void GetCursorShape(uint8_t&, uint8_t&) { Unreachable(); }
void SetCursorShape(uint8_t, uint8_t) { Unreachable(); }
bool ConsoleKeyAvailable() { Unreachable(); }
void ConsoleMoveCursor(uint8_t, uint8_t) { Unreachable(); }
uint8_t ConsoleTextAttribute() { Unreachable(); }
void SetConsoleTextAttribute(uint8_t) { Unreachable(); }
}  // namespace platform
