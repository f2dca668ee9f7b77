// The machine of the virtual PC: the bus, the interrupt flag and vectors,
// the 8259As, the COM slots with their UARTs and lines, and the waiting points.
#include "support/platform/host/vpc/machine.h"

#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "support/hw/pic_regs.h"
#include "support/platform/host/host.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/host/vpc/bios_clock.h"

namespace vpc {

namespace detail {

Machine* machine = nullptr;

Machine& CreateMachine() {
  machine = new Machine();
  return *machine;
}

}  // namespace detail

namespace {

const char* const kDefaultDevices[com::PORT_COUNT] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
constexpr uint16_t kSlotSpan = Machine::kSlotSpan;
constexpr uint8_t kAbsentByte = 0xFF;  // an empty ISA bus

// A register's offset is the low bits of its address.
constexpr bool UartBasesAligned() {
  for (const com::Place& place : com::PLACES)
    if (place.base % kSlotSpan != 0) return false;
  return true;
}
static_assert(UartBasesAligned());

bool IsPicAddress(uint16_t address) {
  return address == pic::MASTER_COMMAND || address == pic::MASTER_DATA || address == pic::SLAVE_COMMAND ||
         address == pic::SLAVE_DATA;
}

// "COM1" for COM slot 0, as the messages name a COM port.
std::string ComName(uint8_t index) { return "COM" + std::to_string(index + 1); }

// As a BIOS leaves the controllers: timer, keyboard, cascade, floppy,
// coprocessor and disk enabled; every IRQ a serial port may use masked.
constexpr uint8_t kMasterMaskAtStart = 0xB8;
constexpr uint8_t kSlaveMaskAtStart = 0x9F;
constexpr uint8_t kIrqsPerPic = 8;

// The opaque code addresses of the BIOS's and DOS's own handlers.
constexpr platform::CodeAddress kBiosHandlerBase = 0xF0000000u;
constexpr int64_t kTickSlackNs = 100 * 1000;  // wake just past the boundary
constexpr int kSignalExitBase = 128;
constexpr int64_t kNsPerSecond = 1000000000LL;
// How often --wait tries a line again.
constexpr int64_t kWaitRetryNs = 100 * 1000000LL;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

}  // namespace

void ComSlot::IrqChanged() { machine->UpdateIrqLine(com::PLACES[index].irq); }

void ComSlot::LineFailed() { machine->RemoveUart(*this); }

// ------------------------------------------------------------ lifecycle

Machine::Machine() {
  bus_[pic::MASTER_COMMAND / kSlotSpan].occupant = Occupant::kPics;
  bus_[pic::SLAVE_COMMAND / kSlotSpan].occupant = Occupant::kPics;
  static_assert(pic::MASTER_DATA / kSlotSpan == pic::MASTER_COMMAND / kSlotSpan &&
                pic::SLAVE_DATA / kSlotSpan == pic::SLAVE_COMMAND / kSlotSpan);
  for (uint8_t i = 0; i < com::PORT_COUNT; ++i) {
    coms_[i].machine = this;
    coms_[i].index = i;
    SlotOf(coms_[i]) = BusSlot{Occupant::kUntouchedUart, &coms_[i]};
    coms_[i].uart.AttachLine(&coms_[i].line);
    coms_[i].uart.ConnectIrq(&coms_[i]);
    coms_[i].line.SetFailureSink(&coms_[i]);
  }
}

void Machine::Reset() {
  for (ComSlot& p : coms_) p.line.Close();
  keyboard_.Reset();
  if_ = true;
  in_handler_ = false;
  terminating_ = false;
  stopped_ = false;
  for (int v = 0; v < kVectorCount; ++v) vectors_[v] = kBiosHandlerBase + static_cast<platform::CodeAddress>(v) * 4;
  pics_.Reset(kMasterMaskAtStart, kSlaveMaskAtStart);
  for (uint8_t i = 0; i < com::PORT_COUNT; ++i) {
    ComSlot& p = coms_[i];
    char name[] = "TELPROBE_COM1";
    name[sizeof name - 2] = static_cast<char>('1' + i);
    const char* env = getenv(name);
    p.endpoint_chosen = env != nullptr && *env != '\0';
    p.endpoint = p.endpoint_chosen ? env : kDefaultDevices[i];
    p.line.SetName(ComName(i) + ": " + p.endpoint);
    SlotOf(p).occupant = Occupant::kUntouchedUart;
    p.uart.Reset();
  }
  for (uint8_t irq = 0; irq < 2 * kIrqsPerPic; ++irq) pics_.SetIrq(irq, false);
  idle_valid_ = false;
  moved_since_idle_ = false;
  console_.Reset();
}

void Machine::Start() {
  InstallSignalHandlers();
  Reset();
  keyboard_.Start();
}

void Machine::Stop() {
  for (ComSlot& p : coms_) {
    p.line.Close();
    // Nothing opens after the end: an untouched UART stays silent.
    if (SlotOf(p).occupant == Occupant::kUntouchedUart) SlotOf(p).occupant = Occupant::kUart;
  }
  keyboard_.Restore();
  stopped_ = true;
}

void Machine::Attach(uint8_t com, int fd) {
  ComSlot& p = coms_[com - 1];
  p.line.SetName(ComName(p.index) + ": descriptor " + std::to_string(fd));
  p.line.Adopt(fd);
  SlotOf(p).occupant = Occupant::kUart;
}

// ------------------------------------------------------------ signals

void Machine::CheckSignals() {
  if (in_handler_) return;
  ClearSignalAttention();
  const int job = TakeJobControl();
  // Once the program is ending, a stop would only hold up the end.
  if (job != 0 && !terminating_ && !stopped_) {
    if (job & kStopRequested) {
      // The shell gets its terminal back as it gave it.
      keyboard_.Suspend();
      StopProcess();
      TakeJobControl();  // the SIGCONT that ended this stop
    }
    keyboard_.Resume();
  }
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
  for (const ComSlot& p : coms_) {
    if (com::PLACES[p.index].irq == irq && Present(p) && p.uart.IrqOutput()) {
      level = true;
      break;  // one raised output holds the shared line raised
    }
  }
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

// ------------------------------------------------------------ the bus

bool Machine::Open(ComSlot& p) {
  std::string error;
  const bool opened = OpenLine(p, error);
  // Not opened: an ISA bus without the card, where the driver finds
  // nothing and the first send ends at once.
  SlotOf(p).occupant = opened ? Occupant::kUart : Occupant::kNothing;
  if (!opened) host::WriteReasonLine(ComName(p.index) + ": " + p.endpoint, error);
  return opened;
}

bool Machine::OpenLine(ComSlot& p, std::string& error) {
  // Which device or peer the port is, and why: a user who never set
  // TELPROBE_COMn learns that the default was tried.
  const std::string variable = "TELPROBE_" + ComName(p.index);
  if (platform::TraceNoteSlot != nullptr)
    platform::TraceNoteSlot((ComName(p.index) + ": " + p.endpoint +
                             (p.endpoint_chosen ? " (" + variable + ")" : " (the default: " + variable + " is not set)"))
                                .c_str());
  const int64_t wait_ns = static_cast<int64_t>(host::LineWaitSeconds()) * kNsPerSecond;
  const int64_t start = MonotonicNs();
  std::string noted;  // said once, not at every try
  for (;;) {
    const bool opened = p.line.Open(p.endpoint, error);
    const std::string& note = p.line.OpenNote();
    if (!note.empty() && note != noted && platform::TraceNoteSlot != nullptr)
      platform::TraceNoteSlot((ComName(p.index) + ": " + p.endpoint + ": " + note).c_str());
    if (!note.empty()) noted = note;
    if (opened) return true;
    const int64_t left = wait_ns - (MonotonicNs() - start);
    if (!p.line.RetryMayHelp() || left <= 0) return false;
    // Asleep between the tries, awake for a signal: the UART counts as not
    // there while one ends the program, which closes it.
    SleepForSignal(left < kWaitRetryNs ? left : kWaitRetryNs);
    if (SignalRecorded()) {
      SlotOf(p).occupant = Occupant::kNothing;
      CheckSignals();
      SlotOf(p).occupant = Occupant::kUntouchedUart;
    }
  }
}

void Machine::RemoveUart(ComSlot& p) {
  SlotOf(p).occupant = Occupant::kNothing;
  UpdateIrqLine(com::PLACES[p.index].irq);
}

bool Machine::LineHungUp(uint16_t uart_base) const {
  const BusSlot slot = SlotAt(uart_base);
  return slot.occupant == Occupant::kUart && slot.com->line.HungUp();
}

bool Machine::SetLineRate(uint16_t uart_base, int32_t rate) {
  const BusSlot slot = SlotAt(uart_base);
  // No UART there: the first send fails as for any missing UART.
  if (slot.occupant != Occupant::kUntouchedUart && slot.occupant != Occupant::kUart) return false;
  ComSlot& p = *slot.com;
  const std::string name = ComName(p.index) + ": " + p.endpoint;
  if (rate < 2) {
    host::WriteReasonLine(name, "no line runs at " + std::to_string(rate) + " baud");
    return false;
  }
  // A line that could not be opened has said why already.
  if (slot.occupant == Occupant::kUntouchedUart && !Open(p)) return false;
  std::string error;
  if (p.line.SetExactRate(rate, error)) return true;
  host::WriteReasonLine(name, error);
  return false;
}

uint8_t Machine::InElsewhere(uint16_t address, BusSlot slot) {
  switch (slot.occupant) {
    case Occupant::kUntouchedUart:
      if (!Open(*slot.com)) return kAbsentByte;
      return slot.com->uart.Read(address % kSlotSpan);
    case Occupant::kPics:
      return IsPicAddress(address) ? pics_.Read(address) : kAbsentByte;
    default:
      return kAbsentByte;
  }
}

void Machine::OutElsewhere(uint16_t address, BusSlot slot, uint8_t value) {
  switch (slot.occupant) {
    case Occupant::kUntouchedUart:
      if (Open(*slot.com)) slot.com->uart.Write(address % kSlotSpan, value);
      return;
    case Occupant::kPics:
      if (IsPicAddress(address)) pics_.Write(address, value);
      return;
    default:
      return;
  }
}

// ------------------------------------------------------------ waiting

void Machine::EndBacklogs() {
  for (ComSlot& p : coms_) p.line.Drop(p.uart.EndBacklog());
}

// Moves data between the lines, the UARTs and the keyboard buffer and runs
// the interrupts that follow; true when anything happened.
//
// Line data reaches a UART only here: one fill of the FIFO from the line,
// then the receive backlog (Uart16550::kBacklogPerWait), FIFO_SIZE fills,
// 256 bytes in all, and the backlog ends before this returns. A program
// that waits with its receive buffer empty, as one does for a byte, finds
// at most that much in it afterwards: a 1 KiB buffer never overflows.
bool Machine::MoveData() {
  // A handler that waits comes here with its own waiting point's backlog
  // still open: what it received counts as taken before anything moves.
  EndBacklogs();
  bool progress = false;
  uint8_t chunk[uart::FIFO_SIZE];
  // A line or keyboard with nothing to read costs a clock reading rather
  // than a read().
  LazyTick current_tick;
  for (ComSlot& p : coms_) {
    if (!Present(p)) continue;
    // What the UART sent since the last waiting point, in one write,
    // before anything else changes on the line.
    p.line.SendQueued();
    if (p.uart.TransmitStalled()) {
      p.uart.RetryTransmit();
      if (!p.uart.TransmitStalled()) progress = true;
    }
    p.line.SetModemOutputs(p.uart.LineDtr(), p.uart.LineRts());
    if (p.uart.ListensToLine()) {
      if (!p.line.MayHaveData() && current_tick.Get() != p.nothing_to_read_tick) p.line.MarkReadable();
      if (p.line.MayHaveData()) {
        p.line.Fill();
        if (!p.line.MayHaveData()) p.nothing_to_read_tick = current_tick.Get();
      }
      const uint32_t n = p.line.Take(chunk, p.uart.RxSpace());
      if (n) {
        p.uart.Receive(chunk, n);
        progress = true;
      }
      p.uart.LineErrors(p.line.TakeLineErrors());
      if (p.line.Queued() == 0) {
        p.uart.CharacterTimeout();
      } else {
        p.uart.BeginBacklog(p.line.QueuedBytes(), p.line.Queued());
      }
    } else {
      p.uart.CharacterTimeout();
    }
  }
  if (keyboard_.MoveKeys(current_tick)) progress = true;
  if (Deliver()) progress = true;
  EndBacklogs();
  // What the handlers sent meanwhile goes before the program sleeps.
  for (ComSlot& p : coms_) {
    if (Present(p)) p.line.SendQueued();
  }
  if (progress) moved_since_idle_ = true;
  return progress;
}

void Machine::Block(int64_t ns) {
  // Buffered output reaches its reader before the program sleeps.
  if (platform::SleepSlot != nullptr) platform::SleepSlot();
  pollfd fds[2 + com::PORT_COUNT];
  ComSlot* polled[2 + com::PORT_COUNT] = {};  // the COM slot of each entry, if any
  nfds_t n = 0;
  int wake_at = -1, kb_at = -1;
  if (SignalWakeFd() >= 0) {
    wake_at = static_cast<int>(n);
    fds[n++] = pollfd{SignalWakeFd(), POLLIN, 0};
  }
  for (ComSlot& p : coms_) {
    if (!Present(p) || !p.line.IsOpen()) continue;
    short events = 0;
    if (p.line.WantsRead() && p.uart.ListensToLine()) events |= POLLIN;
    if (p.line.WantsWrite() || p.uart.TransmitStalled()) events |= POLLOUT;
    if (events) {
      polled[n] = &p;
      fds[n++] = pollfd{p.line.Fd(), events, 0};
    }
  }
  if (keyboard_.WantsPoll()) {
    kb_at = static_cast<int>(n);
    fds[n++] = pollfd{keyboard_.Fd(), POLLIN, 0};
  }
  ns = keyboard_.LimitWait(ns) + kTickSlackNs;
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
      keyboard_.Polled(ready, current_tick);
    } else if (polled[i] && (fds[i].events & POLLIN)) {
      if (ready) {
        polled[i]->line.MarkReadable();
      } else {
        polled[i]->line.MarkNothingToRead();
        polled[i]->nothing_to_read_tick = current_tick.Get();
      }
    }
  }
}

// A waiting point: data moves, interrupts run; when nothing happens twice
// within one tick the program is polling an idle machine, and it sleeps
// until data, a signal or the next tick.
void Machine::WaitingPoint() {
  if (MoveData()) return;
  TickReading now = ReadBiosClock();
  if (idle_valid_ && now.ticks == idle_tick_) {
    Block(now.ns_to_next);
    CheckSignals();
    MoveData();
    now = ReadBiosClock();
  }
  idle_valid_ = true;
  idle_tick_ = now.ticks;
}

void Machine::Idle(uint32_t wake_tick) {
  // Data or a key that came in since the last idle call may have come
  // after the program looked (between its reads of the key buffer's tail
  // and head, say): it looks again before anything sleeps.
  const bool moved = MoveData() || moved_since_idle_;
  moved_since_idle_ = false;
  if (moved) return;
  const int64_t ns = IdleSleepNs(ReadBiosClock(), wake_tick);
  // The time is up: the wait sees it at its next look.
  if (ns == 0) return;
  Block(ns);
  CheckSignals();
  MoveData();
  moved_since_idle_ = false;
}

uint32_t Machine::TickCount() {
  WaitingPoint();
  return CurrentBiosTicks();
}

uint16_t Machine::KeyHead() {
  EnterKeyboard();
  WaitingPoint();
  return keyboard_.Head();
}

uint16_t Machine::KeyTail() {
  EnterKeyboard();
  WaitingPoint();
  return keyboard_.Tail();
}

bool Machine::KeyAvailable() {
  EnterKeyboard();
  WaitingPoint();
  return !keyboard_.Empty();
}

BiosKey Machine::ReadKey() {
  EnterKeyboard();
  while (keyboard_.Empty()) WaitingPoint();
  return keyboard_.Take();
}

}  // namespace vpc
