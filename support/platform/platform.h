// The one interface between the system and the outside world: PC hardware
// (I/O ports, the interrupt flag and vectors), the BIOS data area and
// services, the console, DOS program and file services, memory, and the
// end of the process. Two implementations exist: dos/ for real-mode MS-DOS
// and host/ for Linux, where the hardware is a small virtual PC.
// Nothing outside support/platform/ touches any of these resources directly.
#pragma once

#include "support/short_string.h"
#include "support/types.h"

namespace platform {

// ---------------------------------------------------------------- hardware

// On a real PC the port and interrupt-flag operations are an instruction
// each: the DOS build expands them where they are used
// (support/platform/dos/port_access.h), the serial handler's every byte.
#ifdef TP_DOS
#define TP_PORT_ACCESS inline
#else
#define TP_PORT_ACCESS
#endif

// One read of an 8-bit I/O port. An address with no device reads FFh.
TP_PORT_ACCESS uint8_t PortIn(uint16_t port);
// One write of an 8-bit I/O port.
TP_PORT_ACCESS void PortOut(uint16_t port, uint8_t value);
// Low byte to port, then high byte to port + 1 (the UART's divisor latch).
void PortOutWord(uint16_t port, uint16_t value);

// Clear / set the processor's interrupt flag. Not counted: one enable undoes
// any number of disables. Setting the flag lets a pending, unmasked hardware
// interrupt run at once.
TP_PORT_ACCESS void DisableInterrupts();
TP_PORT_ACCESS void EnableInterrupts();

// A far code address: segment in the high 16 bits, offset in the low 16.
// On the host it is an opaque token that only the virtual PC interprets.
using CodeAddress = uint32_t;

// The interrupt vector table (DOS functions 35h and 25h).
CodeAddress GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, CodeAddress handler);

// Entry point of hardware interrupt stub index (0..7). Stub k saves the
// interrupted state, calls RunIrqStub(k) and returns from the interrupt.
// It sends no end-of-interrupt itself.
CodeAddress IrqStubAddress(uint8_t index);

// The serial line behind the UART at base has gone for good: on Linux its
// device or peer hung up (end of file, EIO), which the platform has already
// reported; a wait for that line's data can end at once. Never on DOS, where
// nothing tells a gone modem from a silent one.
bool LineHungUp(uint16_t uart_base);

// The fastest line rate, in bits per second: on DOS 115200, the UART's
// clock over the least divisor; on Linux a device takes faster ones too
// (SetLineRate).
#ifdef TP_DOS
constexpr int32_t kMaxLineRate = 115200;
#else
constexpr int32_t kMaxLineRate = 0x7FFFFFFF;
#endif
// The line behind the UART at uart_base is to run at rate, one the divisor
// latch cannot say: below 2 or above 115200 (the latch then holds 1).
// Linux: a rate above 115200 is set on the device exactly (a line without
// a speed, a pty or a TCP stream, takes any); true when it took it.
// Otherwise false, after one line on handle 2 that names the line and the
// rate. DOS: false, nothing said; the latch is all a UART has.
bool SetLineRate(uint16_t uart_base, int32_t rate);

// ---------------------------------------------------------------- BIOS

// The BIOS tick count at 0040:006C, read as one consistent 32-bit value.
// About 18.2 ticks a second, restarting at 0 at midnight.
uint32_t BiosTickCount();

// Keyboard buffer head and tail words at 0040:001A and 0040:001C. Equal:
// no keystroke waiting. Writing the head into the tail empties the buffer.
uint16_t KeyBufferHead();
uint16_t KeyBufferTail();
void SetKeyBufferTail(uint16_t tail);

// Bit 4 of 0040:0096: an enhanced (101-key) keyboard is present.
bool EnhancedKeyboardFlag();

// INT 16h functions 00h and 10h: wait for a keystroke and remove it.
// Result: character in the low byte, scan code in the high byte.
uint16_t BiosReadKey();
uint16_t BiosReadEnhancedKey();

// INT 10h functions 03h and 01h. Bit 5 of the start line hides the cursor.
void GetCursorShape(uint8_t& start_line, uint8_t& end_line);
void SetCursorShape(uint8_t start_line, uint8_t end_line);

// A wait found nothing to do: gives the processor back until the next
// interrupt, then returns; the caller polls again. wake_tick is the BIOS
// tick count the wait is waiting for: its start count plus its ticks, not
// wrapped at midnight (so it may pass 1800AFh while the count restarts at
// 0), or kNoWakeTick for a wait without time limit. The platform may sleep
// until the count reaches wake_tick or restarts; received data, a key, a
// signal or a Ctrl-Break end the sleep sooner. Never ends the wait itself,
// except through Terminate for a Ctrl-Break or a signal.
// DOS: the multitasker's "release time slice" call, else sti; hlt.
constexpr uint32_t kNoWakeTick = 0xFFFFFFFFu;
void Idle(uint32_t wake_tick);

// Time since the program started, for the time stamps of the debug trace:
// milliseconds on Linux, BIOS ticks on DOS; RunClockUnit names the unit.
uint32_t RunClock();
const char* RunClockUnit();

// ---------------------------------------------------------------- console

// Once at start-up: switches the DOS Ctrl-Break check off for the run and
// installs, through ExitSlot, an exit procedure that restores it.
void ConsoleInit();
// A keystroke can be read; nothing is removed.
bool ConsoleKeyAvailable();
// Moves the screen cursor; column and row count from 1.
void ConsoleMoveCursor(uint8_t column, uint8_t row);
// The colour of later console output; 7 is light grey on black.
uint8_t ConsoleTextAttribute();
void SetConsoleTextAttribute(uint8_t attribute);

// ---------------------------------------------------------------- program

// The program's arguments, in the form the system hands them over.
// DOS: the raw command tail of the program segment prefix (at most 127
// characters), unsplit, blanks, tabs and quotes intact; CommandTail returns
// true and the program's tokenizer splits it.
// Linux: the shell has split them already, and a tail rebuilt from them
// could not carry an argument holding both a blank and a quote; CommandTail
// returns false with tail empty, and Argument hands them out one at a time.
bool CommandTail(ShortString& tail);
// Argument number (1: the first after the program's name) exactly as the
// shell gave it: a blank, a tab or a quote inside is part of it; an empty
// argument is empty. False and argument empty past the last one, and always
// on DOS. None is longer than 255 characters: the host refuses a longer one
// at start-up, with a message and exit code 1, instead of cutting it.
bool Argument(uint16_t number, ShortString& argument);

// The full path of the running program file, possibly empty.
void ProgramPath(ShortString& path);

// The canonical, fully qualified form of a path. Returns false and leaves
// canonical unchanged when the path cannot be resolved.
bool TrueName(const ShortString& path, ShortString& canonical);

// The directory separator of path names: '\\' on DOS, '/' on Linux.
char DirectorySeparator();

// The line end of the output text streams: CR LF on DOS, LF on Linux.
const char* TextLineEnd();

// The horizontal box-drawing line of our own texts: byte C4h (code page
// 437) on DOS, U+2500 in UTF-8 on Linux.
const char* BoxHorizontalLine();

// File names are upper-cased when stored (DOS) or kept as typed (Linux).
bool FileNamesIgnoreCase();

// The GNU options of the host: the line --version shows ("telprobe 2.2"),
// and with it whether --help and --version are understood at all. Null on
// DOS, where every argument opening with - or / is one of the system's
// switches and these stay invalid ones.
const char* VersionLine();
// The GNU options beyond --help and --version (--json): Linux only, and
// known at compile time, so that the DOS image carries none of their code.
#ifdef TP_DOS
constexpr bool kGnuOptions = false;
#else
constexpr bool kGnuOptions = true;
#endif

// The host's other GNU long options (Linux: --wait=SECONDS, --rtscts),
// taken exactly as written: true when argument is one of them with a valid
// value, which the host keeps. False for anything else, and always on DOS,
// where "--x" stays an invalid switch.
bool TakeLongOption(const ShortString& argument);

// Which usage the program shows: the DOS program's own, or Linux's, which
// names telprobe, its GNU options and its manual page.
#ifdef TP_DOS
constexpr bool kLinuxUsage = false;
#else
constexpr bool kLinuxUsage = true;
#endif

// The longest path name kept for a file: 79 on DOS; on Linux, where
// directories nest deeper, the whole 255 of a ShortString.
uint8_t PathLimit();

// Where the settings file may live besides the program's own directory.
// DOS keeps it beside the program only: false. Linux: true.
bool KeepsUserSettings();
// Whether debug mode's trace names the settings file read and written:
// on Linux, where it is one of three, a user may need to be told which; on
// DOS, where it is always the one beside the program, the image keeps the
// room instead.
#ifdef TP_DOS
constexpr bool kTracesSettingsFiles = false;
#else
constexpr bool kTracesSettingsFiles = true;
#endif
// The directory of the user's own settings file, with a trailing
// separator: on Linux $XDG_CONFIG_HOME/telprobe/ (an absolute value only)
// or else ~/.config/telprobe/, the home from HOME or, when that is unset,
// from the password database. With create, missing directories are made,
// private to the user (0700). False when the user has no home or, with
// create, the directory cannot be made; directory is then the path tried,
// empty without a home. False on DOS.
bool UserSettingsDirectory(ShortString& directory, bool create);
// The directory of the settings for every user, read (never written) when
// the user has no file of their own: /etc/telprobe/ on Linux. False on DOS.
bool SystemSettingsDirectory(ShortString& directory);

// ---------------------------------------------------------------- files

using Handle = int16_t;
constexpr Handle kNoHandle = -1;
constexpr Handle kStdOutHandle = 1;
constexpr Handle kStdErrHandle = 2;

// The buffer of each output text stream. DOS, short of memory, keeps 128
// bytes; on Linux a flood written to a file or a pipe should cost few
// writes. The DOS build defines TP_DOS.
// Output to a character device (a terminal, /dev/null) waits in that
// buffer as output to a file or a pipe does, on Linux, where the program
// passes it on before it sleeps (SleepSlot), so a terminal still shows each
// answer as it arrives and a flood goes out in blocks. DOS, whose waits
// pass through no SleepSlot, writes a device's text at once.
// A device's text goes out in blocks of at most kDeviceBlockSize bytes: a
// terminal's line discipline moves 4 KiB at a time, and a larger write only
// holds the program up while the terminal drains it.
#ifdef TP_DOS
constexpr uint16_t kTextBufferSize = 128;
constexpr bool kBuffersDeviceOutput = false;
constexpr uint16_t kDeviceBlockSize = kTextBufferSize;
#else
constexpr uint16_t kTextBufferSize = 16384;
constexpr bool kBuffersDeviceOutput = true;
constexpr uint16_t kDeviceBlockSize = 4096;
#endif

enum class Access : uint8_t { kRead, kWrite, kReadWrite };
enum class SeekFrom : uint8_t { kStart, kCurrent, kEnd };

// Opens an existing file; kNoHandle when it does not exist or cannot be
// opened with that access. Linux: only a regular file, so that a FIFO or a
// device in its place can neither block the open nor feed endless data;
// any other kind is refused at once (ReportFileFailure: "not a regular
// file").
Handle OpenFile(const ShortString& name, Access access);
// Creates a file, emptying an existing one, open for writing; kNoHandle on
// failure.
Handle CreateFile(const ShortString& name);
// Returns the number of bytes read (0 at the end of the file), or -1.
int32_t ReadFile(Handle handle, void* buffer, uint16_t count);
// Returns the number of bytes written, or -1. Fewer than count means the
// medium is full.
int32_t WriteFile(Handle handle, const void* buffer, uint16_t count);
// Moves the file position; returns the new position from the start, or -1.
int32_t SeekFile(Handle handle, int32_t offset, SeekFrom from);
// Cuts the file at its current position (DOS: a write of 0 bytes).
bool TruncateFile(Handle handle);
bool CloseFile(Handle handle);
// The handle refers to a character device (console, printer, tty), not a file.
bool IsDevice(Handle handle);
// The handle is a terminal that must not see control bytes from outside
// (a modem's), which are then shown visibly: a tty on Linux. False for
// files, pipes and other devices, and always on DOS, where the console
// shows the modem's bytes as they are.
bool ShowsControlsVisibly(Handle handle);
// Whether ShowsControlsVisibly can ever be true, known at compile time so
// that the DOS image carries no code for it.
#ifdef TP_DOS
constexpr bool kMayShowControlsVisibly = false;
#else
constexpr bool kMayShowControlsVisibly = true;
#endif
// A file, directory or device of that name exists.
bool FileExists(const ShortString& name);
// Creates the new file that ReplaceFile puts in place of target, empty and
// open for writing, and names it in scratch: in the directory of the file
// target names (a symbolic link is followed to the file it names), under a
// name no other file has, created exclusively, so that nothing planted
// under that name is followed or emptied. It takes target's mode and,
// where the caller may set it, its owner (DOS: its hidden and system
// attributes). kNoHandle, and nothing created, when target exists but the
// caller may not write it (no write permission; DOS: the read-only
// attribute; Linux: also a target that is no regular file), or when the
// file cannot be created. Linux: an unnamed file (O_TMPFILE) where the
// file system has them, which gets a name only in ReplaceFile, so a
// killed run leaves nothing behind; scratch is then what ReplaceFile and
// DeleteFile know it by.
Handle CreateScratchFile(const ShortString& target, ShortString& scratch);
// Puts the file source in place of target, replacing target when it exists;
// when target is a symbolic link the file it names is replaced and the link
// stays. Returns false when that failed; target is then as it was, as far
// as the file system allows, and source still exists. Linux: source is on
// the disk (fsync) before it replaces target, and the directory after.
// A failure of that last sync returns false with the new file in place.
bool ReplaceFile(const ShortString& source, const ShortString& target);
// Removes a file; false when it could not be removed.
bool DeleteFile(const ShortString& name);

// How text is appended to a file. DOS: a text may end at an end-of-file
// byte 1Ah, which the appending stream finds and cuts away itself; DOS has
// no append mode. Linux: 1Ah is data, and the system's append mode puts
// every write at the file's end as it is at that moment, so parallel
// writers never overwrite each other's lines.
bool AppendCutsEndOfFileMark();
// Linux: opens the file in the system's append mode, creating it when
// missing; kNoHandle when it can be neither opened nor created. A symbolic
// link on the way is followed only where the kernel's protected_symlinks
// rule would follow it (in a world-writable sticky directory only a link
// of the user's or of the directory's owner), whatever the system's
// setting; another is refused with a reason line on handle 2. DOS (no
// append mode): always kNoHandle.
Handle OpenAppendFile(const ShortString& name);

// Linux: one line on handle 2, "telprobe: NAME: REASON", with the system's
// reason for the last file operation above that failed; the message that
// follows it stays as it is. Nothing on DOS, where the message stands alone.
void ReportFileFailure(const ShortString& name);

// ---------------------------------------------------------------- memory

// Allocates size bytes; null when memory is exhausted. What exhaustion
// means to the program is the run-time's policy (runtime::Allocate).
void* Allocate(uint16_t size);
// Releases a block of size bytes obtained from Allocate; null is ignored.
void Release(void* block, uint16_t size);
// The most a run of the program allocates, defined by a program that
// allocates (0 otherwise). On DOS the start-up code checks that the memory
// block holds it beside the image, its storage and the stack, and ends with
// run-time error 203 before anything runs when it does not: a run either
// has all it needs or does not start.
extern const uint16_t ProgramHeapNeed;

// ---------------------------------------------------------------- process
// The end of the program is the run-time library's (support/runtime.cpp),
// above the platform; it is declared here because the platform calls it as
// well: a signal or Ctrl-Break ends the program through Terminate, an empty
// virtual slot through RunTimeError, and the console installs its exit
// procedure in ExitSlot. EndProcess is the platform's own.

// A procedure without arguments, as kept in the exit-procedure slot.
using ExitProc = void (*)();

// The single exit-procedure slot, empty at start. A module that needs
// clean-up keeps the slot's content, installs its own procedure, and that
// procedure puts the kept content back before it returns.
extern ExitProc ExitSlot;
// Called by the platform just before the program sleeps for want of
// anything to do (the virtual PC's blocking wait); empty at start. The
// program passes its buffered output on there, so that a reader at the far
// end of a pipe sees each line before the program waits for the next.
extern ExitProc SleepSlot;
// Where the platform says what it found while setting a port up that the
// user may want to know in debug mode (a lock directory it could not use):
// one text, without line end, for each such finding. Empty at start; the
// program fills it when debug mode is on, and nothing is said otherwise.
using NoteProc = void (*)(const char* text);
extern NoteProc TraceNoteSlot;
// The code the process ends with; set by Terminate or a run-time error.
extern uint16_t PendingExitCode;
// Where a run-time error occurred; 0 when none is pending.
extern CodeAddress RunTimeErrorAddress;

// Ends the program: stores the code in PendingExitCode unless a run-time
// error is pending, runs the exit procedures (empties ExitSlot and calls its
// content until it stays empty), closes the run-time library's standard
// output, reports a pending run-time error in one line on handle 2 and ends
// the process with PendingExitCode.
TP_NORETURN void Terminate(uint8_t code);

// A run-time error of the library (the codes of support/runtime_errors.h):
// sets PendingExitCode and RunTimeErrorAddress, then terminates.
TP_NORETURN void RunTimeError(uint16_t code);

// The line "Runtime error N: TEXT" (or "Runtime error N" for a code
// without text) on handle 2, as Terminate reports a pending error, after
// ReportFailureReason's line. Uses no storage of the program on DOS, so its
// start-up can report before clearing it.
void ReportRunTimeError(uint16_t code);

// Before the run-time error line of code: on Linux, when a read, write or
// close failed behind it (codes 100 and 101), one line on handle 2 naming
// the file or stream and the system's reason ("telprobe: standard output:
// Broken pipe"); once. Nothing on DOS, whose error line is all it says.
void ReportFailureReason(uint16_t code);

// The platform's last step: ends the process with the exit code, restoring
// whatever the platform itself changed (vectors, terminal, devices).
TP_NORETURN void EndProcess(uint8_t code);

}  // namespace platform

#ifdef TP_DOS
#include "support/platform/dos/port_access.h"
#endif

// Provided by the interrupt routing module: runs the owner of stub index,
// called by the stub in interrupt context.
void RunIrqStub(uint8_t index);

// Provided by the program: the portable entry, reached after the platform's
// own start-up (the arguments are available). Never returns.
TP_NORETURN void ProgramMain();
