// The BIOS keyboard of the virtual PC: the 16-word buffer of the BIOS data
// area (head and tail at 0040:001A and 0040:001C) filled from a source, a
// terminal or another descriptor, whose bytes become character and scan-code
// pairs. A terminal is switched to non-canonical, no-echo mode from the
// first read of the keyboard to Restore.
#pragma once

#include <stdint.h>
#include <termios.h>

#include "support/platform/host/vpc/bios_clock.h"
#include "support/platform/host/vpc/terminal_keys.h"

namespace vpc {

class BiosKeyboard {
 public:
  // Start-up: standard input when it is a terminal, otherwise no keyboard.
  void Start();
  // The terminal restored, the buffer emptied, a half-read sequence
  // dropped. Keeps the source.
  void Reset();
  // fd is the source from now on (-1: none); the caller keeps it open.
  void Attach(int fd);

  // The program reads the keyboard: a terminal source is switched to
  // non-canonical, no-echo mode. Does nothing when already active, without
  // a source, or for a background job (which must neither read nor change
  // its terminal); stays inactive when the terminal refuses the mode.
  void Enter();
  // The terminal as it was before Enter; inactive until the next Enter.
  void Restore();
  bool Active() const { return active_; }
  // Job control. Suspend: the terminal as it was before Enter, for the
  // shell while the job is stopped, remembering whether the keyboard was
  // active. Resume, after a stop (ours or SIGSTOP's, which the shell may
  // have used to set its own modes): the keyboard's mode set again, taken
  // from the terminal's mode as it was before Enter, when the keyboard was
  // active before the stop; a background job leaves the terminal alone (and
  // Enter takes it when the job is in the foreground again).
  void Suspend();
  void Resume();

  // Moves what the source typed into the buffer; true when a key arrived.
  // tick is read only while the source had nothing to read (see Polled).
  bool MoveKeys(LazyTick& tick);

  // What a blocking wait needs: whether to wait for the source (active and
  // room in the buffer), the source, and the longest wait before a lone
  // ESC must become the Esc key.
  bool WantsPoll() const { return active_ && !Full(); }
  int Fd() const { return fd_; }
  int64_t LimitWait(int64_t ns) const;
  // What poll() found: a source not ready is not read again in this tick.
  void Polled(bool ready, LazyTick& tick);

  // The buffer's head and tail offsets in the BIOS data area.
  uint16_t Head() const { return head_; }
  uint16_t Tail() const { return tail_; }
  // As a program writes the tail word; an offset outside the buffer or
  // between two slots is ignored.
  void SetTail(uint16_t tail);
  bool Empty() const { return head_ == tail_; }
  // Removes the key at the head. Call only when not Empty().
  BiosKey Take();

 private:
  // The buffer: 16 words from 001Eh.
  static constexpr uint16_t kStart = 0x1E;
  static constexpr uint16_t kEnd = 0x3E;
  static constexpr uint16_t kSlots = (kEnd - kStart) / 2;

  bool Full() const { return NextSlot(tail_) == head_; }
  static uint16_t NextSlot(uint16_t offset);
  // The source went away: no more keys.
  void Lose();

  int fd_ = -1;
  bool terminal_ = false;
  bool active_ = false;
  bool resume_ = false;  // Suspend found the keyboard active
  bool saved_valid_ = false;
  bool nothing_to_read_ = false;  // as a line's
  uint32_t nothing_to_read_tick_ = 0;
  termios saved_{};
  TerminalKeys decoder_;
  int64_t escape_since_ = 0;
  uint16_t head_ = kStart;
  uint16_t tail_ = kStart;
  BiosKey slots_[kSlots] = {};
};

}  // namespace vpc
