// The real end of a virtual UART: a tty or pty device (raw, settings from
// the UART, the original settings put back on close), a raw TCP stream, a
// telnet stream to a serial server (RFC 2217: the UART's settings go to the
// server's port), or any descriptor a test hands over. Received bytes are
// read in large chunks into a queue that the UART's receiver is refilled
// from; what the UART sends is queued and written at the next waiting
// point, in one write (a command is one write, one TCP segment). A line
// that goes away (hang-up, I/O error, peer closed) is reported once on
// handle 2 and becomes a silent, hung-up line: it takes every byte and
// never delivers one.
#pragma once

#include <stdint.h>
#include <termios.h>

#include <memory>
#include <string>
#include <utility>

#include "support/platform/host/vpc/rfc2217_client.h"
#include "support/platform/host/vpc/uart16550.h"
#include "support/platform/host/vpc/uucp_lock.h"

struct stat;

namespace vpc {

// Told when a line's device refuses the settings the UART asks of it: the
// line is closed, and the port cannot be used any more.
class LineFailureSink {
 public:
  virtual void LineFailed() = 0;

 protected:
  ~LineFailureSink() = default;
};

class SerialLine final : public UartLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine() { Close(); }

  // Opens "tcp:HOST:PORT", "rfc2217:HOST:PORT" or a device path and
  // discards what was waiting in it (a late answer to an earlier program).
  // A device must be a terminal device: it is locked (flock, TIOCEXCL and
  // its UUCP lock file) and set to raw mode; a serial server arbitrates its
  // port itself. Returns false, with the reason in error, and stays closed
  // (nothing locked, the device's settings as they were) when that fails.
  bool Open(const std::string& endpoint, std::string& error);
  // The last Open failed in a way that may pass: the device is missing or
  // held by another program, or a tcp: or rfc2217: peer refused.
  bool RetryMayHelp() const { return retry_may_help_; }
  // What the last Open found that the debug trace should tell (a lock
  // directory it could not use); "" when nothing.
  const std::string& OpenNote() const { return note_; }
  // Who hears of a device that refuses its settings (Configure).
  void SetFailureSink(LineFailureSink* sink) { failure_sink_ = sink; }
  // The device refused its settings during the run.
  bool Failed() const { return failed_; }
  // How the hang-up report names the line ("COM1: /dev/ttyUSB0").
  void SetName(std::string name) { name_ = std::move(name); }
  // Takes over an open descriptor (a tty is switched to raw mode and
  // restored on close).
  void Adopt(int fd);
  // Restores a tty's original settings (HUPCL cleared, so DTR stays up),
  // clears its exclusive flag, releases its locks and closes; nothing when
  // closed. A restore that fails is reported on handle 2.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // The far end went away since the line was opened or adopted.
  bool HungUp() const { return hung_up_; }
  int Fd() const { return fd_; }

  // Reads what is there, without waiting, when the queue is empty and the
  // line may have data: a read that finds nothing marks it as having
  // nothing to read, and it is not read again until MarkReadable.
  void Fill();
  uint32_t Queued() const { return static_cast<uint32_t>(queue_end_ - queue_start_); }
  // Moves up to max queued bytes to out; returns how many.
  uint32_t Take(uint8_t* out, uint32_t max);
  // The queued bytes in place (Queued of them), readable until the next
  // Fill; Drop(n) removes the first n of them (all, when fewer are left:
  // a line that closed meanwhile has none).
  const uint8_t* QueuedBytes() const { return queue_.get() + queue_start_; }
  void Drop(uint32_t n) { queue_start_ = n < Queued() ? queue_start_ + n : queue_end_; }
  // What a wait should watch on this line.
  bool WantsRead() const { return fd_ >= 0 && Queued() == 0; }
  // Whether Fill would read (the last look found data, or nobody looked).
  bool MayHaveData() const { return !nothing_to_read_; }
  // poll() found the line readable, or time enough has passed to look again.
  void MarkReadable() { nothing_to_read_ = false; }
  // poll() found nothing to read.
  void MarkNothingToRead() { nothing_to_read_ = true; }
  // A write left bytes the UART sent queued; not while a serial server
  // holds the line paused (its resume comes as something to read).
  bool WantsWrite() const { return fd_ >= 0 && stalled_ && !(telnet_ && telnet_->Codec().Suspended()); }
  // Writes what the UART sent since the last call, in one write; what the
  // line does not take stays queued (the line refuses new bytes until it
  // has taken those). Nothing when nothing is queued.
  void SendQueued();

  // DTR and RTS onto the device, only when they change. Called at every
  // waiting point: a telnet line also sends what it could not send before.
  void SetModemOutputs(bool dtr, bool rts);
  // The line errors (LSR bits) a serial server reported since the last call.
  uint8_t TakeLineErrors() { return telnet_ ? TakeTelnetLineErrors() : 0; }
  // The rate the line runs at while the UART's latch holds 1, beyond what
  // the latch can say (above 115200): set on a tty exactly, now and at
  // every Configure; sent to a serial server. False, with the reason, when
  // the device does not take it; a line without a speed (a TCP stream)
  // takes any. Until Close.
  bool SetExactRate(int32_t rate, std::string& error);

  // ---- UartLine
  // Queues the byte; false when the queue is full, when bytes a write
  // left over wait, or when a new queue would begin on a line with no room
  // for it (the UART keeps the byte in THR: a stalled line).
  bool Transmit(uint8_t byte) override;
  void Configure(int32_t divisor, uint8_t line_control) override;
  void SetBreak(bool on) override;
  // A serial server hears of DTR and RTS before the bytes that follow;
  // a device takes them at the next waiting point.
  void ModemControl(bool dtr, bool rts) override {
    if (telnet_) SetModemOutputs(dtr, rts);
  }
  uint8_t ModemInputs() override;

 private:
  // The device's part of Open; on false the caller closes.
  bool OpenDevice(const std::string& path, std::string& error);
  // Saves the device's settings and sets raw mode.
  bool TakeTerminal(std::string& error);
  bool MakeRaw();
  // tcsetattr, and whether what counts took (tcsetattr succeeds when any
  // part of the change did).
  bool SetAndCheck(const termios& wanted);
  // Reported on handle 2; the line closes and the failure sink hears of it.
  void Fail(const std::string& reason);
  // Why the device's open failed with EBUSY: another program, or a stale
  // exclusive flag.
  static std::string BusyReason(const std::string& path);
  // Whether a process holds an flock on the device file.
  static bool DeviceFlockHeld(const struct stat& device);
  // Drops the input that came before the program took the line: a tty's
  // input queue, or what a stream has delivered so far.
  void DiscardWaitingInput();
  // The far end went away (end of file, a hung-up tty, a hard error; errno
  // 0 for end of file): reported once, the line closes for good, and the
  // UART sees a silent line from now on.
  void GoSilent(int error);
  // Locks the tty against every other program; false, with the reason,
  // when another one holds it.
  bool TakeExclusive(std::string& error);

  // ---- a telnet line to a serial server (serial_line_rfc2217.cpp)
  // Speaks the telnet opening on the connected stream and waits, bounded,
  // for the server's word on COM port control; the data that comes
  // meanwhile is dropped (it came before the program took the line).
  void StartTelnet();
  // Decodes n bytes just read into the queue (in place); returns the data
  // among them. Answers and settings go out.
  size_t DecodeTelnet(uint8_t* bytes, size_t n);
  // Writes what the telnet side has queued; false, with the line stalled,
  // when it cannot take all of it now (or the server paused it). A line
  // that fails is gone (GoSilent) and counts as sent.
  bool SendTelnet();
  // SendQueued's: the UART's bytes into the telnet stream, then out.
  void SendQueuedTelnet();
  uint8_t TakeTelnetLineErrors();
  // The reason line, once, for a server without COM port control.
  void CheckComPort(bool settled);

  int fd_ = -1;
  std::string name_;
  bool hung_up_ = false;
  bool failed_ = false;
  bool retry_may_help_ = false;
  std::string note_;
  UucpLock lock_file_;
  LineFailureSink* failure_sink_ = nullptr;
  bool tty_ = false;
  bool saved_valid_ = false;
  bool exclusive_ = false;    // TIOCEXCL set on the device: cleared at Close
  termios saved_{};
  bool stalled_ = false;      // the last write left bytes queued
  // Bytes the UART sent, to be written: unsent_bytes_[0, unsent_).
  std::unique_ptr<uint8_t[]> unsent_bytes_;
  size_t unsent_ = 0;
  bool modem_lines_ = true;   // the device takes DTR/RTS (a pty does not)
  int applied_dtr_ = -1;
  int applied_rts_ = -1;
  bool nothing_to_read_ = false;  // the line had nothing to read when last looked at
  int32_t exact_rate_ = 0;        // SetExactRate's, or 0
  // Bytes read but not yet taken: queue_[queue_start_, queue_end_).
  std::unique_ptr<uint8_t[]> queue_;
  size_t queue_start_ = 0;
  size_t queue_end_ = 0;
  // Set while the line is a telnet stream to a serial server.
  std::unique_ptr<Rfc2217Client> telnet_;
  bool com_port_reported_ = false;
};

// The termios speed nearest to a baud rate.
speed_t NearestSpeed(double baud);

}  // namespace vpc
