// The machine of the virtual PC: the bus, the interrupt flag and vectors,
// the 8259As, the COM ports and their lines, and the waiting points.
#include "support/platform/host/vpc/machine.h"

#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "support/hw/pic_regs.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/retry.h"
#include "support/platform/host/vpc/bios_clock.h"

namespace vpc {

namespace detail {

Machine* machine = nullptr;
Uart16550* open_uart_at[0x400 / 8] = {};
static_assert(sizeof open_uart_at / sizeof open_uart_at[0] == Machine::kDecodedPorts / Machine::kUartSpan);

Machine& CreateMachine() {
  machine = new Machine();
  return *machine;
}

}  // namespace detail

namespace {

const char* const kDefaultDevices[com::PORT_COUNT] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
constexpr uint16_t kUartSpan = Machine::kUartSpan;
constexpr uint8_t kAbsentByte = 0xFF;  // an empty ISA bus

// Which device answers each address the PC decodes (10 bits; anything
// above is an empty bus too).
constexpr uint16_t kDecodedPorts = Machine::kDecodedPorts;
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
  for (uint8_t i = 0; i < com::PORT_COUNT; ++i)
    for (uint16_t offset = 0; offset < kUartSpan; ++offset)
      map.owner[com::PLACES[i].base + offset] = static_cast<uint8_t>(kFirstComDevice + i);
  return map;
}
constexpr PortMap kPortMap = MakePortMap();
// A register's offset is the low bits of its address.
constexpr bool UartBasesAligned() {
  for (const com::Place& place : com::PLACES)
    if (place.base % kUartSpan != 0) return false;
  return true;
}
static_assert(UartBasesAligned());

uint8_t OwnerOf(uint16_t port) { return port < kDecodedPorts ? kPortMap.owner[port] : kNoDevice; }

// "COM1" for port index 0, as the messages name a port.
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
// Bytes a UART may take from its line's queue while the program reads it
// in one waiting point, beyond the FIFO's fill: with the FIFO's 16 that is
// a quarter of the driver's receive buffer, which is empty when the
// program waits for a byte.
constexpr uint32_t kArrivingPerWait = 240;

}  // namespace

void ComPort::IrqChanged() { machine->UpdateIrqLine(com::PLACES[index].irq); }

// ------------------------------------------------------------ lifecycle

Machine::Machine() {
  for (uint8_t i = 0; i < com::PORT_COUNT; ++i) {
    ports_[i].machine = this;
    ports_[i].index = i;
    ports_[i].uart.AttachLine(&ports_[i].line);
    ports_[i].uart.ConnectIrq(&ports_[i]);
  }
}

void Machine::Reset() {
  for (ComPort& p : ports_) p.line.Close();
  keyboard_.Reset();
  if_ = true;
  in_handler_ = false;
  terminating_ = false;
  stopped_ = false;
  for (int v = 0; v < kVectorCount; ++v) vectors_[v] = kBiosHandlerBase + static_cast<platform::CodeAddress>(v) * 4;
  pics_.Reset(kMasterMaskAtStart, kSlaveMaskAtStart);
  for (uint8_t i = 0; i < com::PORT_COUNT; ++i) {
    ComPort& p = ports_[i];
    char name[] = "TELPROBE_COM1";
    name[sizeof name - 2] = static_cast<char>('1' + i);
    const char* env = getenv(name);
    p.endpoint = (env && *env) ? env : kDefaultDevices[i];
    p.line.SetName(ComName(i) + ": " + p.endpoint);
    SetState(p, ComPort::State::kUntouched);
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
  for (ComPort& p : ports_) {
    p.line.Close();
    // Nothing opens after the end: an untouched port stays silent.
    if (p.state == ComPort::State::kUntouched) SetState(p, ComPort::State::kPresent);
  }
  keyboard_.Restore();
  stopped_ = true;
}

void Machine::Attach(uint8_t com, int fd) {
  ComPort& p = ports_[com - 1];
  p.line.SetName(ComName(p.index) + ": descriptor " + std::to_string(fd));
  p.line.Adopt(fd);
  SetState(p, ComPort::State::kPresent);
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
  for (const ComPort& p : ports_) {
    if (com::PLACES[p.index].irq == irq && p.state == ComPort::State::kPresent && p.uart.IrqOutput()) {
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

// ------------------------------------------------------------ ports

void Machine::SetState(ComPort& p, ComPort::State state) {
  p.state = state;
  present_[p.index] = state == ComPort::State::kPresent ? &p.uart : nullptr;
  detail::open_uart_at[com::PLACES[p.index].base / kUartSpan] = present_[p.index];
}

Uart16550* Machine::Open(ComPort& p) {
  if (p.state == ComPort::State::kUntouched) {
    std::string error;
    if (p.line.Open(p.endpoint, error)) {
      SetState(p, ComPort::State::kPresent);
    } else {
      SetState(p, ComPort::State::kAbsent);
      host::WriteReasonLine(ComName(p.index) + ": " + p.endpoint, error);
    }
  }
  return present_[p.index];
}

bool Machine::LineHungUp(uint16_t uart_base) const {
  const uint8_t owner = OwnerOf(uart_base);
  if (owner < kFirstComDevice) return false;
  const ComPort& p = ports_[owner - kFirstComDevice];
  return p.state == ComPort::State::kPresent && p.line.HungUp();
}

bool Machine::SetLineRate(uint16_t uart_base, int32_t rate) {
  const uint8_t owner = OwnerOf(uart_base);
  // No UART there: the first send fails as for any missing UART.
  if (owner < kFirstComDevice) return false;
  ComPort& p = ports_[owner - kFirstComDevice];
  const std::string name = ComName(p.index) + ": " + p.endpoint;
  if (rate < 2) {
    host::WriteReasonLine(name, "no line runs at " + std::to_string(rate) + " baud");
    return false;
  }
  // A line that could not be opened has said why already.
  if (Open(p) == nullptr) return false;
  std::string error;
  if (p.line.SetExactRate(rate, error)) return true;
  host::WriteReasonLine(name, error);
  return false;
}

uint8_t Machine::InElsewhere(uint16_t port) {
  const uint8_t owner = OwnerOf(port);
  if (owner >= kFirstComDevice) {
    Uart16550* uart = UartOf(static_cast<uint8_t>(owner - kFirstComDevice));
    return uart ? uart->Read(static_cast<uint8_t>(port & (kUartSpan - 1))) : kAbsentByte;
  }
  if (owner == kPicDevice) return pics_.Read(port);
  return kAbsentByte;
}

void Machine::OutElsewhere(uint16_t port, uint8_t value) {
  const uint8_t owner = OwnerOf(port);
  if (owner >= kFirstComDevice) {
    Uart16550* uart = UartOf(static_cast<uint8_t>(owner - kFirstComDevice));
    if (uart) uart->Write(static_cast<uint8_t>(port & (kUartSpan - 1)), value);
  } else if (owner == kPicDevice) {
    pics_.Write(port, value);
  }
}

// ------------------------------------------------------------ waiting

void Machine::SettleArrivals() {
  for (ComPort& p : ports_) p.line.Drop(p.uart.EndArriving());
}

// Moves data between the lines, the UARTs and the keyboard buffer and runs
// the interrupts that follow; true when anything happened.
bool Machine::Service() {
  // A handler that waits comes here with its own waiting point's bytes
  // still coming in: they count as taken before anything else moves.
  SettleArrivals();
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
      const uint32_t queued = p.line.Queued();
      if (queued == 0) {
        p.uart.LineIdle();
      } else {
        p.uart.BeginArriving(p.line.QueuedBytes(), queued < kArrivingPerWait ? queued : kArrivingPerWait);
      }
    } else {
      p.uart.LineIdle();
    }
  }
  if (keyboard_.Service(current_tick)) progress = true;
  if (Deliver()) progress = true;
  SettleArrivals();
  if (progress) moved_since_idle_ = true;
  return progress;
}

void Machine::Block(int64_t ns) {
  // Buffered output reaches its reader before the program sleeps.
  if (platform::SleepSlot != nullptr) platform::SleepSlot();
  pollfd fds[2 + com::PORT_COUNT];
  ComPort* polled[2 + com::PORT_COUNT] = {};  // the port of each entry, if any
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

void Machine::Idle(uint32_t wake_tick) {
  // Data or a key that came in since the last idle call may have come
  // after the program looked (between its reads of the key buffer's tail
  // and head, say): it looks again before anything sleeps.
  const bool moved = Service() || moved_since_idle_;
  moved_since_idle_ = false;
  if (moved) return;
  const int64_t ns = IdleSleepNs(ReadBiosClock(), wake_tick);
  // The time is up: the wait sees it at its next look.
  if (ns == 0) return;
  Block(ns);
  CheckSignals();
  Service();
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
