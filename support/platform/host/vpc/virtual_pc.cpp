// The virtual PC behind the hardware, BIOS and console operations of the
// Linux platform: the interrupt flag and vector table, two cascaded 8259As,
// four 16550As bridged to real lines, the BIOS tick count and keyboard
// buffer, and the waiting points where data moves and the program sleeps.
//
// Interrupts are delivered synchronously: whenever a platform call leaves
// the interrupt flag set, every pending request runs its vector before the
// call returns, with the flag clear during the handler. Lines are read only
// at the waiting points (the tick count and the keyboard), so the program's
// receive buffer is empty whenever the UART's FIFO is refilled.
#include "support/platform/host/vpc/virtual_pc.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/hw/pic_regs.h"
#include "support/hw/uart_regs.h"
#include "support/platform/host/host.h"
#include "support/platform/host/vpc/bios_clock.h"
#include "support/platform/host/vpc/pic8259.h"
#include "support/platform/host/vpc/serial_line.h"
#include "support/platform/host/vpc/signals.h"
#include "support/platform/host/vpc/terminal_keys.h"
#include "support/platform/host/vpc/uart16550.h"
#include "support/platform/platform.h"

namespace vpc {

namespace {

constexpr uint8_t kComPorts = 4;
constexpr uint16_t kUartSpan = 8;
struct ComPlace {
  uint16_t base;
  uint8_t irq;
  const char* default_device;
};
constexpr ComPlace kPlaces[kComPorts] = {
    {uart::COM1_BASE, 4, "/dev/ttyS0"},
    {uart::COM2_BASE, 3, "/dev/ttyS1"},
    {uart::COM3_BASE, 4, "/dev/ttyS2"},
    {uart::COM4_BASE, 3, "/dev/ttyS3"},
};
constexpr uint8_t kAbsentByte = 0xFF;  // an empty ISA bus

// Which device answers each address the PC decodes (10 bits; anything
// above is an empty bus too): looked up once per port access, which a
// flood makes millions of times a second.
constexpr uint16_t kDecodedPorts = 0x400;
constexpr uint8_t kNoDevice = 0;
constexpr uint8_t kPicDevice = 1;
constexpr uint8_t kFirstComDevice = 2;  // COM1; COM2 .. COM4 follow
struct PortMap {
  uint8_t owner[kDecodedPorts];
};
constexpr PortMap MakePortMap() {
  PortMap map{};
  for (uint16_t port : {pic::MASTER_COMMAND, pic::MASTER_DATA, pic::SLAVE_COMMAND, pic::SLAVE_DATA})
    map.owner[port] = kPicDevice;
  for (uint8_t i = 0; i < kComPorts; ++i)
    for (uint16_t offset = 0; offset < kUartSpan; ++offset)
      map.owner[kPlaces[i].base + offset] = static_cast<uint8_t>(kFirstComDevice + i);
  return map;
}
constexpr PortMap kPortMap = MakePortMap();
// A register's offset is the low bits of its address.
static_assert((uart::COM1_BASE | uart::COM2_BASE | uart::COM3_BASE | uart::COM4_BASE) % kUartSpan == 0);

// As a BIOS leaves the controllers: timer, keyboard, cascade, floppy,
// coprocessor and disk enabled; every IRQ a serial port may use masked.
constexpr uint8_t kMasterMaskAtStart = 0xB8;
constexpr uint8_t kSlaveMaskAtStart = 0x9F;
constexpr uint8_t kIrqsPerPic = 8;

// Opaque code addresses: the BIOS's and DOS's own handlers, and our stubs.
constexpr platform::CodeAddress kBiosHandlerBase = 0xF0000000u;
constexpr platform::CodeAddress kStubBase = 0x0C000100u;
constexpr platform::CodeAddress kStubSpacing = 0x10;
constexpr uint8_t kStubCount = 8;
constexpr int kVectorCount = 256;

// The BIOS keyboard buffer in the data area: 16 words from 001Eh.
constexpr uint16_t kKeyBufferStart = 0x1E;
constexpr uint16_t kKeyBufferEnd = 0x3E;
constexpr uint16_t kKeyBufferSlots = (kKeyBufferEnd - kKeyBufferStart) / 2;
constexpr size_t kKeyboardRead = 256;
// How long an ESC waits for the rest of a sequence before it is Esc.
constexpr int64_t kEscapeWaitNs = 30 * 1000000LL;
constexpr int64_t kTickSlackNs = 100 * 1000;  // wake just past the boundary

constexpr uint8_t kCursorStartAtStart = 0x06;
constexpr uint8_t kCursorEndAtStart = 0x07;
constexpr uint8_t kCursorHidden = 0x20;
constexpr uint8_t kDefaultAttribute = 0x07;
constexpr int kSignalExitBase = 128;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The BIOS tick count, read when first asked for and then kept.
class LazyTick {
 public:
  uint32_t Get() {
    if (!have_) {
      tick_ = ReadBiosClock().ticks;
      have_ = true;
    }
    return tick_;
  }

 private:
  bool have_ = false;
  uint32_t tick_ = 0;
};

class Machine;

struct ComPort final : IrqSink {
  enum class State { kUntouched, kPresent, kAbsent };

  void IrqChanged() override;

  Machine* machine = nullptr;
  uint8_t index = 0;
  std::string spec;
  State state = State::kUntouched;
  // The tick in which the line was last found without data; a quiet line
  // is looked at again in a later tick, or when poll() finds it readable.
  uint32_t quiet_tick = 0;
  Uart16550 uart;
  SerialLine line;
};

class Machine {
 public:
  Machine() {
    for (uint8_t i = 0; i < kComPorts; ++i) {
      ports_[i].machine = this;
      ports_[i].index = i;
      ports_[i].uart.AttachLine(&ports_[i].line);
      ports_[i].uart.ConnectIrq(&ports_[i]);
    }
  }

  void Start();
  void Stop();
  void Reset();
  void Attach(uint8_t com, int fd);
  void AttachKeyboard(int fd);

  // ---- every platform call begins with Enter and ends with Leave, so
  // both are kept to a load and a test when nothing is pending.
  void Enter() {
    if (SignalRecorded()) CheckSignals();
  }
  void Leave() {
    if (pics_.Pending() && if_ && !in_handler_) Deliver();
  }

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  void SetInterruptFlag(bool on) { if_ = on; }
  bool InterruptFlag() const { return if_; }
  platform::CodeAddress Vector(uint8_t v) const { return vectors_[v]; }
  void SetVector(uint8_t v, platform::CodeAddress a) { vectors_[v] = a; }

  uint32_t TickCount();
  uint16_t KeyHead();
  uint16_t KeyTail();
  void SetKeyTail(uint16_t tail);
  BiosKey ReadKey();
  bool KeyAvailable();

  void UpdateIrqLine(uint8_t irq);
  void RestoreKeyboard();

  uint8_t cursor_start = kCursorStartAtStart;
  uint8_t cursor_end = kCursorEndAtStart;
  uint8_t text_attribute = kDefaultAttribute;

 private:
  static uint8_t OwnerOf(uint16_t port) { return port < kDecodedPorts ? kPortMap.owner[port] : kNoDevice; }
  // The UART at COM port com (0..3) when it is there, opening its line
  // when the program first touches it; nullptr when it is absent.
  Uart16550* UartOf(uint8_t com) {
    Uart16550* uart = present_[com];
    return uart ? uart : Open(ports_[com]);
  }
  Uart16550* Open(ComPort& p);
  void SetState(ComPort& p, ComPort::State state);
  // Out of line: the platform calls inline only their tests.
  [[gnu::noinline]] void CheckSignals();
  [[gnu::noinline]] bool Deliver();
  void Dispatch(uint8_t vector);
  void BiosDefaultHandler(uint8_t vector);
  bool Service();
  bool ServiceKeyboard(uint32_t tick);
  void WaitingPoint();
  void Block(int64_t ns);
  void EnterKeyboard();
  bool KeyBufferFull() const;
  static uint16_t NextSlot(uint16_t offset);

  bool if_ = true;
  bool in_handler_ = false;
  bool terminating_ = false;
  bool stopped_ = false;
  platform::CodeAddress vectors_[kVectorCount] = {};
  CascadedPics pics_;
  ComPort ports_[kComPorts];
  Uart16550* present_[kComPorts] = {};  // each port's UART while kPresent

  bool idle_valid_ = false;
  uint32_t idle_tick_ = 0;

  // Keyboard: source, its terminal modes, decoder and the BIOS buffer.
  int kb_fd_ = -1;
  bool kb_terminal_ = false;
  bool kb_active_ = false;
  bool kb_saved_valid_ = false;
  bool kb_quiet_ = false;  // as a line's quiet state
  uint32_t kb_quiet_tick_ = 0;
  termios kb_saved_{};
  TerminalKeys decoder_;
  int64_t escape_since_ = 0;
  uint16_t key_head_ = kKeyBufferStart;
  uint16_t key_tail_ = kKeyBufferStart;
  BiosKey key_slots_[kKeyBufferSlots] = {};
};

Machine* g_machine = nullptr;  // never destroyed: used up to _exit

[[gnu::noinline]] Machine& CreateMachine() {
  g_machine = new Machine();
  return *g_machine;
}

// Every platform call comes here: a load and a test, no guard, no call.
inline Machine& TheMachine() {
  if (__builtin_expect(g_machine == nullptr, 0)) return CreateMachine();
  return *g_machine;
}

void ComPort::IrqChanged() { machine->UpdateIrqLine(kPlaces[index].irq); }

// ------------------------------------------------------------ lifecycle

void Machine::Reset() {
  for (ComPort& p : ports_) p.line.Close();
  RestoreKeyboard();
  if_ = true;
  in_handler_ = false;
  terminating_ = false;
  stopped_ = false;
  for (int v = 0; v < kVectorCount; ++v) vectors_[v] = kBiosHandlerBase + static_cast<platform::CodeAddress>(v) * 4;
  pics_.Reset(kMasterMaskAtStart, kSlaveMaskAtStart);
  for (uint8_t i = 0; i < kComPorts; ++i) {
    ComPort& p = ports_[i];
    char name[] = "TELPROBE_COM1";
    name[sizeof name - 2] = static_cast<char>('1' + i);
    const char* env = getenv(name);
    p.spec = (env && *env) ? env : kPlaces[i].default_device;
    SetState(p, ComPort::State::kUntouched);
    p.uart.Reset();
  }
  for (uint8_t irq = 0; irq < 2 * kIrqsPerPic; ++irq) pics_.SetIrq(irq, false);
  idle_valid_ = false;
  decoder_.Reset();
  key_head_ = key_tail_ = kKeyBufferStart;
  cursor_start = kCursorStartAtStart;
  cursor_end = kCursorEndAtStart;
  text_attribute = kDefaultAttribute;
}

void Machine::Start() {
  InstallSignalHandlers();
  Reset();
  kb_fd_ = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
  kb_terminal_ = kb_fd_ >= 0;
}

void Machine::Stop() {
  for (ComPort& p : ports_) {
    p.line.Close();
    // Nothing opens after the end: an untouched port stays silent.
    if (p.state == ComPort::State::kUntouched) SetState(p, ComPort::State::kPresent);
  }
  RestoreKeyboard();
  stopped_ = true;
}

void Machine::Attach(uint8_t com, int fd) {
  ComPort& p = ports_[com - 1];
  p.line.Adopt(fd);
  SetState(p, ComPort::State::kPresent);
}

void Machine::AttachKeyboard(int fd) {
  RestoreKeyboard();
  decoder_.Reset();
  kb_fd_ = fd;
  kb_terminal_ = fd >= 0 && isatty(fd);
}

// ------------------------------------------------------------ signals

void Machine::CheckSignals() {
  if (in_handler_) return;
  const int signo = TakeSignal();
  if (!signo) return;
  if (terminating_) {
    // A second signal while the exit procedures run: leave at once.
    Stop();
    _exit(kSignalExitBase + signo);
  }
  terminating_ = true;
  platform::Terminate(static_cast<uint8_t>(kSignalExitBase + signo));
}

// ------------------------------------------------------------ interrupts

void Machine::UpdateIrqLine(uint8_t irq) {
  bool level = false;
  for (const ComPort& p : ports_)
    if (kPlaces[p.index].irq == irq && p.state == ComPort::State::kPresent && p.uart.IrqOutput()) level = true;
  pics_.SetIrq(irq, level);
}

bool Machine::Deliver() {
  bool delivered = false;
  while (if_ && !in_handler_ && pics_.Pending()) {
    const uint8_t vector = pics_.Acknowledge();
    delivered = true;
    // As the processor does: flags pushed, IF cleared; the handler's iret
    // sets it again.
    if_ = false;
    in_handler_ = true;
    Dispatch(vector);
    in_handler_ = false;
    if_ = true;
  }
  return delivered;
}

void Machine::Dispatch(uint8_t vector) {
  const platform::CodeAddress handler = vectors_[vector];
  if (handler >= kStubBase && handler < kStubBase + kStubCount * kStubSpacing &&
      (handler - kStubBase) % kStubSpacing == 0) {
    RunIrqStub(static_cast<uint8_t>((handler - kStubBase) / kStubSpacing));
    return;
  }
  BiosDefaultHandler(vector);
}

// What the BIOS does with a hardware interrupt nobody claimed: mask the
// IRQ so it cannot recur and end it.
void Machine::BiosDefaultHandler(uint8_t vector) {
  const uint8_t master_base = pics_.Master().VectorBase();
  const uint8_t slave_base = pics_.Slave().VectorBase();
  if (vector >= slave_base && vector < slave_base + kIrqsPerPic) {
    pics_.Write(pic::SLAVE_DATA, static_cast<uint8_t>(pics_.Slave().Imr() | (1u << (vector - slave_base))));
    pics_.Write(pic::SLAVE_COMMAND, pic::EOI);
    pics_.Write(pic::MASTER_COMMAND, pic::EOI);
  } else if (vector >= master_base && vector < master_base + kIrqsPerPic) {
    if (vector - master_base != pic::CASCADE_IRQ)
      pics_.Write(pic::MASTER_DATA, static_cast<uint8_t>(pics_.Master().Imr() | (1u << (vector - master_base))));
    pics_.Write(pic::MASTER_COMMAND, pic::EOI);
  }
}

// ------------------------------------------------------------ ports

void Machine::SetState(ComPort& p, ComPort::State state) {
  p.state = state;
  present_[p.index] = state == ComPort::State::kPresent ? &p.uart : nullptr;
}

Uart16550* Machine::Open(ComPort& p) {
  if (p.state == ComPort::State::kUntouched) {
    std::string error;
    if (p.line.Open(p.spec, error)) {
      SetState(p, ComPort::State::kPresent);
    } else {
      SetState(p, ComPort::State::kAbsent);
      WriteAll(STDERR_FILENO, "telprobe: COM" + std::to_string(p.index + 1) + ": " + p.spec + ": " + error + "\n");
    }
  }
  return present_[p.index];
}

uint8_t Machine::In(uint16_t port) {
  const uint8_t owner = OwnerOf(port);
  if (owner >= kFirstComDevice) {
    Uart16550* uart = UartOf(static_cast<uint8_t>(owner - kFirstComDevice));
    return uart ? uart->Read(static_cast<uint8_t>(port & (kUartSpan - 1))) : kAbsentByte;
  }
  if (owner == kPicDevice) return pics_.Read(port);
  return kAbsentByte;
}

void Machine::Out(uint16_t port, uint8_t value) {
  const uint8_t owner = OwnerOf(port);
  if (owner >= kFirstComDevice) {
    Uart16550* uart = UartOf(static_cast<uint8_t>(owner - kFirstComDevice));
    if (uart) uart->Write(static_cast<uint8_t>(port & (kUartSpan - 1)), value);
  } else if (owner == kPicDevice) {
    pics_.Write(port, value);
  }
}

// ------------------------------------------------------------ waiting

// Moves data between the lines, the UARTs and the keyboard buffer and runs
// the interrupts that follow; true when anything happened.
bool Machine::Service() {
  bool progress = false;
  uint8_t chunk[Uart16550::kFifoSize];
  // A quiet line or keyboard costs a clock reading rather than a read().
  LazyTick current_tick;
  for (ComPort& p : ports_) {
    if (p.state != ComPort::State::kPresent) continue;
    if (p.uart.TransmitStalled()) {
      p.uart.RetryTransmit();
      if (!p.uart.TransmitStalled()) progress = true;
    }
    p.line.SetModemOutputs(p.uart.LineDtr(), p.uart.LineRts());
    if (p.uart.ListensToLine()) {
      if (!p.line.MayHaveData() && current_tick.Get() != p.quiet_tick) p.line.MarkReadable();
      if (p.line.MayHaveData()) {
        p.line.Fill();
        if (!p.line.MayHaveData()) p.quiet_tick = current_tick.Get();
      }
      const uint32_t n = p.line.Take(chunk, p.uart.RxSpace());
      if (n) {
        p.uart.Receive(chunk, n);
        progress = true;
      }
      if (p.line.Queued() == 0) p.uart.LineIdle();
    } else {
      p.uart.LineIdle();
    }
  }
  if (kb_active_ && ServiceKeyboard(kb_quiet_ ? current_tick.Get() : 0)) progress = true;
  if (Deliver()) progress = true;
  return progress;
}

bool Machine::KeyBufferFull() const { return NextSlot(key_tail_) == key_head_; }

uint16_t Machine::NextSlot(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kKeyBufferEnd ? kKeyBufferStart : offset;
}

// tick: the current one, when the keyboard is quiet.
bool Machine::ServiceKeyboard(uint32_t tick) {
  if (!kb_active_) return false;
  std::vector<BiosKey> keys;
  pollfd p{kb_fd_, POLLIN, 0};
  bool got = false;
  // The rest of an escape sequence is looked for at once: its time-out runs.
  if (kb_quiet_ && (tick != kb_quiet_tick_ || decoder_.Pending())) kb_quiet_ = false;
  if (KeyBufferFull() || kb_quiet_) {
    // Nothing to look at until the buffer has room or poll() says so.
  } else if (poll(&p, 1, 0) == 0) {
    kb_quiet_ = true;
    kb_quiet_tick_ = ReadBiosClock().ticks;
  } else if (p.revents & POLLIN) {
    uint8_t bytes[kKeyboardRead];
    const ssize_t n = read(kb_fd_, bytes, sizeof bytes);
    if (n > 0) {
      got = true;
      decoder_.Feed(bytes, static_cast<size_t>(n), keys);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // The terminal went away: no more keys.
      RestoreKeyboard();
      kb_fd_ = -1;
    }
  } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    RestoreKeyboard();
    kb_fd_ = -1;
  }
  const int64_t now = MonotonicNs();
  if (decoder_.Pending()) {
    if (got) escape_since_ = now;
    else if (now - escape_since_ >= kEscapeWaitNs) decoder_.Idle(keys);
  }
  for (BiosKey key : keys) {
    if (KeyBufferFull()) break;  // the BIOS would beep
    key_slots_[(key_tail_ - kKeyBufferStart) / 2] = key;
    key_tail_ = NextSlot(key_tail_);
  }
  return !keys.empty();
}

void Machine::Block(int64_t ns) {
  pollfd fds[2 + kComPorts];
  ComPort* polled[2 + kComPorts] = {};  // the port of each entry, if any
  nfds_t n = 0;
  int wake_at = -1, kb_at = -1;
  if (SignalWakeFd() >= 0) {
    wake_at = static_cast<int>(n);
    fds[n++] = pollfd{SignalWakeFd(), POLLIN, 0};
  }
  for (ComPort& p : ports_) {
    if (p.state != ComPort::State::kPresent || !p.line.IsOpen()) continue;
    short events = 0;
    if (p.line.WantsRead() && p.uart.ListensToLine()) events |= POLLIN;
    if (p.line.WantsWrite() && p.uart.TransmitStalled()) events |= POLLOUT;
    if (events) {
      polled[n] = &p;
      fds[n++] = pollfd{p.line.Fd(), events, 0};
    }
  }
  if (kb_active_ && !KeyBufferFull()) {
    kb_at = static_cast<int>(n);
    fds[n++] = pollfd{kb_fd_, POLLIN, 0};
  }
  if (decoder_.Pending() && ns > kEscapeWaitNs) ns = kEscapeWaitNs;
  ns += kTickSlackNs;
  const timespec timeout{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  if (ppoll(fds, n, &timeout, nullptr) < 0) {
    // Interrupted (a signal) or failed: nothing learnt, so look at everything.
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = POLLIN;
  }
  // What poll() saw stands for the reads until the next tick: a line it
  // found empty is not read again before then unless it becomes readable.
  LazyTick current_tick;
  for (nfds_t i = 0; i < n; ++i) {
    const bool ready = (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (static_cast<int>(i) == wake_at) {
      if (ready) DrainSignalWake();
    } else if (static_cast<int>(i) == kb_at) {
      kb_quiet_ = !ready;
      if (!ready) kb_quiet_tick_ = current_tick.Get();
    } else if (polled[i] && (fds[i].events & POLLIN)) {
      if (ready) {
        polled[i]->line.MarkReadable();
      } else {
        polled[i]->line.MarkQuiet();
        polled[i]->quiet_tick = current_tick.Get();
      }
    }
  }
}

// A waiting point: data moves, interrupts run; when nothing happens twice
// within one tick the program is polling an idle machine, and it sleeps
// until data, a signal or the next tick.
void Machine::WaitingPoint() {
  if (Service()) return;
  TickReading now = ReadBiosClock();
  if (idle_valid_ && now.ticks == idle_tick_) {
    Block(now.ns_to_next);
    CheckSignals();
    Service();
    now = ReadBiosClock();
  }
  idle_valid_ = true;
  idle_tick_ = now.ticks;
}

uint32_t Machine::TickCount() {
  WaitingPoint();
  return ReadBiosClock().ticks;
}

// ------------------------------------------------------------ keyboard

void Machine::EnterKeyboard() {
  if (kb_active_ || kb_fd_ < 0 || stopped_) return;
  if (kb_terminal_) {
    // A background job must neither read nor change its terminal (a tty
    // that is not the controlling one has no foreground group).
    const pid_t foreground = tcgetpgrp(kb_fd_);
    if (foreground >= 0 && foreground != getpgrp()) return;
    if (tcgetattr(kb_fd_, &kb_saved_) != 0) return;
    termios t = kb_saved_;
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(kb_fd_, TCSANOW, &t) != 0) return;
    kb_saved_valid_ = true;
  }
  kb_active_ = true;
}

void Machine::RestoreKeyboard() {
  if (kb_saved_valid_) {
    int r;
    do r = tcsetattr(kb_fd_, TCSANOW, &kb_saved_);
    while (r < 0 && errno == EINTR);
  }
  kb_saved_valid_ = false;
  kb_active_ = false;
  kb_quiet_ = false;
}

uint16_t Machine::KeyHead() {
  EnterKeyboard();
  WaitingPoint();
  return key_head_;
}

uint16_t Machine::KeyTail() {
  EnterKeyboard();
  WaitingPoint();
  return key_tail_;
}

void Machine::SetKeyTail(uint16_t tail) {
  if (tail >= kKeyBufferStart && tail < kKeyBufferEnd && (tail - kKeyBufferStart) % 2 == 0) key_tail_ = tail;
}

bool Machine::KeyAvailable() {
  EnterKeyboard();
  WaitingPoint();
  return key_head_ != key_tail_;
}

BiosKey Machine::ReadKey() {
  EnterKeyboard();
  while (key_head_ == key_tail_) WaitingPoint();
  const BiosKey key = key_slots_[(key_head_ - kKeyBufferStart) / 2];
  key_head_ = NextSlot(key_head_);
  return key;
}

// The console's exit procedure: the terminal as it was, then the chain.
platform::ExitProc g_console_kept_exit = nullptr;
void ConsoleExit() {
  TheMachine().RestoreKeyboard();
  platform::ExitSlot = g_console_kept_exit;
}

void ToTerminal(const std::string& text) {
  if (isatty(STDOUT_FILENO)) WriteAll(STDOUT_FILENO, text);
}

}  // namespace

}  // namespace vpc

// ------------------------------------------------------------ the platform

namespace platform {

using vpc::TheMachine;

namespace {

// A platform call as the machine sees one: pending signals are acted on
// first, pending interrupts run before it returns.
template <typename Body>
auto Call(Body body) {
  vpc::Machine& m = TheMachine();
  m.Enter();
  if constexpr (std::is_void_v<decltype(body(m))>) {
    body(m);
    m.Leave();
  } else {
    const auto result = body(m);
    m.Leave();
    return result;
  }
}

}  // namespace

uint8_t PortIn(uint16_t port) {
  return Call([&](vpc::Machine& m) { return m.In(port); });
}

void PortOut(uint16_t port, uint8_t value) {
  Call([&](vpc::Machine& m) { m.Out(port, value); });
}

void PortOutWord(uint16_t port, uint16_t value) {
  // One OUT instruction: no interrupt between the two bytes.
  Call([&](vpc::Machine& m) {
    m.Out(port, static_cast<uint8_t>(value & 0xFF));
    m.Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  });
}

void DisableInterrupts() {
  Call([](vpc::Machine& m) { m.SetInterruptFlag(false); });
}

void EnableInterrupts() {
  Call([](vpc::Machine& m) { m.SetInterruptFlag(true); });
}

CodeAddress GetInterruptVector(uint8_t vector) {
  return Call([&](vpc::Machine& m) { return m.Vector(vector); });
}

void SetInterruptVector(uint8_t vector, CodeAddress handler) {
  Call([&](vpc::Machine& m) { m.SetVector(vector, handler); });
}

CodeAddress IrqStubAddress(uint8_t index) { return vpc::kStubBase + index * vpc::kStubSpacing; }

uint32_t BiosTickCount() {
  return Call([](vpc::Machine& m) { return m.TickCount(); });
}

uint16_t KeyBufferHead() {
  return Call([](vpc::Machine& m) { return m.KeyHead(); });
}

uint16_t KeyBufferTail() {
  return Call([](vpc::Machine& m) { return m.KeyTail(); });
}

void SetKeyBufferTail(uint16_t tail) {
  Call([&](vpc::Machine& m) { m.SetKeyTail(tail); });
}

bool EnhancedKeyboardFlag() { return true; }

uint16_t BiosReadKey() {
  return Call([](vpc::Machine& m) { return vpc::StandardBiosKey(m.ReadKey()); });
}

uint16_t BiosReadEnhancedKey() {
  return Call([](vpc::Machine& m) { return m.ReadKey(); });
}

void GetCursorShape(uint8_t& start_line, uint8_t& end_line) {
  auto& m = TheMachine();
  start_line = m.cursor_start;
  end_line = m.cursor_end;
}

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  auto& m = TheMachine();
  const bool was_hidden = (m.cursor_start & vpc::kCursorHidden) != 0;
  const bool hidden = (start_line & vpc::kCursorHidden) != 0;
  m.cursor_start = start_line;
  m.cursor_end = end_line;
  if (hidden != was_hidden) vpc::ToTerminal(hidden ? "\x1b[?25l" : "\x1b[?25h");
}

void ConsoleInit() {
  vpc::g_console_kept_exit = ExitSlot;
  ExitSlot = vpc::ConsoleExit;
}

bool ConsoleKeyAvailable() {
  return Call([](vpc::Machine& m) { return m.KeyAvailable(); });
}

void ConsoleMoveCursor(uint8_t column, uint8_t row) {
  vpc::ToTerminal("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

uint8_t ConsoleTextAttribute() { return TheMachine().text_attribute; }

void SetConsoleTextAttribute(uint8_t attribute) {
  TheMachine().text_attribute = attribute;
  // PC colour order (blue, green, red bits) to ANSI (red, green, blue).
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = kAnsiOfPc[attribute & 0x07] + ((attribute & 0x08) ? 90 : 30);
  const int bg = kAnsiOfPc[(attribute >> 4) & 0x07] + 40;
  vpc::ToTerminal(attribute == vpc::kDefaultAttribute
                      ? std::string("\x1b[0m")
                      : "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m");
}

}  // namespace platform

// ------------------------------------------------------------ host

namespace host {

void StartVirtualPc() {
  vpc::TheMachine().Start();
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit(StopVirtualPc);
  }
}

void StopVirtualPc() { vpc::TheMachine().Stop(); }

void ResetVirtualPc() { vpc::TheMachine().Reset(); }

void AttachComLine(uint8_t com, int fd) {
  if (com >= 1 && com <= vpc::kComPorts) vpc::TheMachine().Attach(com, fd);
}

void AttachKeyboard(int fd) { vpc::TheMachine().AttachKeyboard(fd); }

bool InterruptFlag() { return vpc::TheMachine().InterruptFlag(); }

}  // namespace host
