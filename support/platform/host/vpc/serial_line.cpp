// The real end of a virtual UART.
#include "support/platform/host/vpc/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>

#include "support/hw/uart_regs.h"
#include "support/platform/host/host.h"
#include "support/platform/host/reason_line.h"
#include "support/platform/host/vpc/exact_speed.h"
#include "support/platform/host/retry.h"

namespace vpc {

namespace {

constexpr size_t kChunk = 64 * 1024;
// What a UART may send between two waiting points: far more than a command.
constexpr size_t kSendQueue = 4096;
constexpr int kConnectTimeoutMs = 10000;
constexpr const char kTcpPrefix[] = "tcp:";
constexpr const char kRfc2217Prefix[] = "rfc2217:";
// The reason given when another program holds the device.
constexpr const char kInUse[] = "in use by another program";
// The reason given when the device is exclusive but nobody holds its lock.
constexpr const char kLeftExclusive[] =
    "set exclusive by a program that ended without clearing it (root may still open it; "
    "closing every program that has it open, unplugging it or a new session clears it)";
constexpr const char kNotATerminal[] = "not a terminal device";
// The reason given when the far end goes away.
constexpr const char kHungUp[] = "line hung up";
constexpr int kDiscardReads = 16;

struct SpeedEntry {
  double baud;
  speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134.5, B134},   {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

using host::RetryOnEintr;
using host::RetryTcsetattr;

// Connects within a time limit; -1 with the reason in error on failure,
// and errno the connection's (0 when the name did not resolve). form is
// the line form's prefix, for the message that shows it.
int ConnectTcp(const std::string& where, const char* form, std::string& error) {
  const size_t colon = where.rfind(':');
  // "tcp:localhost" would otherwise come back from the resolver as an
  // "Invalid argument" that names nothing.
  if (colon == std::string::npos || colon + 1 == where.size() ||
      (where.front() == '[' && where.back() == ']')) {
    error = std::string("no port given (the form is ") + form + "HOST:PORT)";
    return -1;
  }

  std::string host = where.substr(0, colon);
  const std::string port = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    error = gai_strerror(gai);
    errno = 0;
    return -1;
  }
  int fd = -1;
  int last_errno = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int n = RetryOnEintr([&] { return poll(&p, 1, kConnectTimeoutMs); });
      int so_error = ETIMEDOUT;
      socklen_t len = sizeof so_error;
      if (n > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
      r = so_error == 0 ? 0 : -1;
      errno = so_error;
    }
    if (r == 0) break;
    last_errno = errno;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = strerror(last_errno);
    errno = last_errno;
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

speed_t NearestSpeed(double baud) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const SpeedEntry& s : kSpeeds)
    if (std::fabs(s.baud - baud) < std::fabs(best->baud - baud)) best = &s;
  return best->code;
}

bool SerialLine::Open(const std::string& endpoint, std::string& error) {
  Close();
  retry_may_help_ = false;
  note_.clear();
  const bool telnet = endpoint.rfind(kRfc2217Prefix, 0) == 0;
  if (telnet || endpoint.rfind(kTcpPrefix, 0) == 0) {
    const char* form = telnet ? kRfc2217Prefix : kTcpPrefix;
    const int fd = ConnectTcp(endpoint.substr(strlen(form)), form, error);
    if (fd < 0) {
      // A serial server whose port is busy or not yet up refuses.
      retry_may_help_ = errno == ECONNREFUSED;
      return false;
    }
    Adopt(fd);
    if (telnet) StartTelnet();
    DiscardWaitingInput();
    return true;
  }
  if (!OpenDevice(endpoint, error)) {
    Close();
    return false;
  }
  DiscardWaitingInput();
  return true;
}

bool SerialLine::OpenDevice(const std::string& path, std::string& error) {
  // Only a terminal device is a line: appending "ATZ" to a file, or
  // opening a FIFO that someone writes to, is never what was meant. What
  // the name says is checked before anything opens it.
  struct stat named;
  if (stat(path.c_str(), &named) == 0 && !S_ISCHR(named.st_mode)) {
    error = kNotATerminal;
    return false;
  }
  // The lock file first, as every program that checks it does: a device
  // that another program has is not even opened.
  if (lock_file_.Take(path, error, note_) == UucpLock::Outcome::kHeld) {
    retry_may_help_ = true;
    return false;
  }
  const int fd = RetryOnEintr([&] { return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    const int why = errno;
    // Missing (a USB modem between its unplugging and its coming back) or
    // held: both may change.
    retry_may_help_ = why == ENOENT || why == ENODEV || why == ENXIO || why == EBUSY;
    error = why == EBUSY ? BusyReason(path) : host::DeviceOpenReason(path, why);
    return false;
  }
  fd_ = fd;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || !isatty(fd)) {
    error = kNotATerminal;
    return false;
  }
  if (!TakeExclusive(error)) return false;
  return TakeTerminal(error);
}

std::string SerialLine::BusyReason(const std::string& path) {
  // TIOCEXCL refuses everybody but root. With a program that holds the
  // lock that is that program; without one, the flag is a leftover.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || DeviceFlockHeld(st)) return kInUse;
  return kLeftExclusive;
}

bool SerialLine::DeviceFlockHeld(const struct stat& device) {
  // flock needs a descriptor, which the flag refuses us: the kernel's
  // table of locks names the file by its device and inode instead.
  FILE* locks = fopen("/proc/locks", "re");
  if (locks == nullptr) return true;  // cannot tell: say what is likely
  char line[256];
  bool held = false;
  while (!held && fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    unsigned major_number, minor_number;
    unsigned long inode;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"
    if (sscanf(line, "%*s %15s %*s %*s %*d %x:%x:%lu", kind, &major_number, &minor_number, &inode) == 4 &&
        strcmp(kind, "FLOCK") == 0 && inode == device.st_ino && major_number == major(device.st_dev) &&
        minor_number == minor(device.st_dev))
      held = true;
  }
  fclose(locks);
  return held;
}

void SerialLine::DiscardWaitingInput() {
  // A PC's UART loses what arrives while no program listens, and the
  // driver's FIFO reset drops the rest; the device's queue stands in for
  // that time here. A FIFO reset later in the run clears only the UART.
  if (tty_) {
    tcflush(fd_, TCIFLUSH);
    return;
  }
  if (!queue_) queue_.reset(new uint8_t[kChunk]);
  // Bounded: a peer that floods the line from the start is not outrun.
  for (int i = 0; i < kDiscardReads; ++i) {
    const ssize_t n = RetryOnEintr([&] { return read(fd_, queue_.get(), kChunk); });
    if (n <= 0) break;  // nothing more, or the end, which the first Fill finds again
    // The commands among the data still count.
    if (telnet_) DecodeTelnet(queue_.get(), static_cast<size_t>(n));
    if (fd_ < 0) break;
  }
}

bool SerialLine::TakeExclusive(std::string& error) {
  // Two programs talking to one modem garble each other's commands. The
  // lock holds against every user, root included; TIOCEXCL also turns away
  // programs that do not lock. Both go with the descriptor, however the
  // process ends, but the flag stays with the device while anyone else
  // has it open: it is cleared on every way out that runs code.
  const int locked = RetryOnEintr([&] { return flock(fd_, LOCK_EX | LOCK_NB); });
  if (locked != 0) {
    retry_may_help_ = errno == EWOULDBLOCK;
    error = errno == EWOULDBLOCK ? kInUse : strerror(errno);
    return false;
  }
  exclusive_ = ioctl(fd_, TIOCEXCL) == 0;
  return true;
}

bool SerialLine::TakeTerminal(std::string& error) {
  tty_ = true;
  if (tcgetattr(fd_, &saved_) != 0) {
    error = std::string("cannot read the device's settings: ") + strerror(errno);
    return false;
  }
  saved_valid_ = true;
  if (!MakeRaw()) {
    error = std::string("cannot set raw mode: ") + strerror(errno);
    return false;
  }
  return true;
}

void SerialLine::Adopt(int fd) {
  Close();
  fd_ = fd;
  hung_up_ = false;
  failed_ = false;
  stalled_ = false;
  modem_lines_ = true;
  applied_dtr_ = applied_rts_ = -1;
  queue_start_ = queue_end_ = 0;
  nothing_to_read_ = false;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  tty_ = isatty(fd_) != 0;
  saved_valid_ = tty_ && tcgetattr(fd_, &saved_) == 0;
  if (saved_valid_) MakeRaw();
}

bool SerialLine::SetAndCheck(const termios& wanted) {
  if (RetryTcsetattr(fd_, wanted) != 0) return false;
  // tcsetattr succeeds when any one of the changes took: what counts is
  // read back.
  termios now;
  if (tcgetattr(fd_, &now) != 0) return false;
  constexpr tcflag_t kLocalFlags = ICANON | ECHO | ISIG | IEXTEN;
  constexpr tcflag_t kInputFlags = ICRNL | IXON | IXOFF | ISTRIP | INLCR | IGNCR;
  constexpr tcflag_t kControlFlags = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
  if ((now.c_lflag & kLocalFlags) != (wanted.c_lflag & kLocalFlags) ||
      (now.c_iflag & kInputFlags) != (wanted.c_iflag & kInputFlags) ||
      (now.c_oflag & OPOST) != (wanted.c_oflag & OPOST) ||
      (now.c_cflag & kControlFlags) != (wanted.c_cflag & kControlFlags)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool SerialLine::MakeRaw() {
  termios t = saved_;
  cfmakeraw(&t);
  // The program's own modem-control handling stands in for the driver's:
  // carrier loss is not a hang-up of ours, and hardware flow control only
  // when asked for. No HUPCL: DTR stays up when the device closes, also
  // when the process is killed, so a call made stays up.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | HUPCL);
  if (host::LineFlowControl()) t.c_cflag |= CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return SetAndCheck(t);
}

void SerialLine::Close() {
  if (fd_ < 0) {
    lock_file_.Release();
    return;
  }
  SendQueued();
  if (fd_ < 0) return;  // that write found the line gone, which closed it
  if (saved_valid_) {
    // As the user had it, but for HUPCL: a PC's port closes with DTR on,
    // and a modem that sees DTR drop hangs up the call just made.
    termios restore = saved_;
    restore.c_cflag &= ~HUPCL;
    // A line that hung up takes no settings any more; nobody needs them.
    if (RetryTcsetattr(fd_, restore) != 0 && !hung_up_)
      host::WriteReasonLine(name_, std::string("cannot restore the device's settings: ") + strerror(errno));
  }
  // The device must not stay closed to the next program.
  if (exclusive_) ioctl(fd_, TIOCNXCL);
  exclusive_ = false;
  close(fd_);
  fd_ = -1;
  lock_file_.Release();
  tty_ = saved_valid_ = false;
  telnet_.reset();
  com_port_reported_ = false;
  exact_rate_ = 0;
  stalled_ = false;
  unsent_ = 0;
  queue_start_ = queue_end_ = 0;
  nothing_to_read_ = false;
}

void SerialLine::GoSilent(int error) {
  unsent_ = 0;  // nobody to take them
  telnet_.reset();
  const bool reported = hung_up_;
  hung_up_ = true;
  Close();
  if (reported) return;
  // What a hang-up looks like to a tty, a pty and a socket; anything else
  // is named as the system names it.
  const bool hang_up = error == 0 || error == EIO || error == ENXIO || error == ENODEV ||
                       error == ECONNRESET || error == EPIPE || error == ENOTCONN;
  host::WriteReasonLine(name_, hang_up ? kHungUp : strerror(error));
}

void SerialLine::Fill() {
  if (fd_ < 0 || Queued() != 0 || nothing_to_read_) return;
  // Allocated once and never cleared: a flood reads into it thousands of
  // times a second.
  if (!queue_) queue_.reset(new uint8_t[kChunk]);
  queue_start_ = queue_end_ = 0;
  const ssize_t n = RetryOnEintr([&] { return read(fd_, queue_.get(), kChunk); });
  if (n > 0) {
    queue_end_ = telnet_ ? DecodeTelnet(queue_.get(), static_cast<size_t>(n)) : static_cast<size_t>(n);
    return;
  }
  if (n < 0 && errno == EAGAIN) {
    nothing_to_read_ = true;
    return;
  }
  // End of file (peer closed, a hung-up tty) or a hard error: the line is
  // gone for good.
  GoSilent(n == 0 ? 0 : errno);
}

uint32_t SerialLine::Take(uint8_t* out, uint32_t max) {
  uint32_t n = Queued();
  if (n > max) n = max;
  if (n) memcpy(out, queue_.get() + queue_start_, n);
  queue_start_ += n;
  return n;
}

bool SerialLine::Transmit(uint8_t byte) {
  if (fd_ < 0) return true;  // nobody at the other end: the byte goes nowhere
  if (stalled_ || unsent_ == kSendQueue) return false;
  if (unsent_ == 0) {
    // A command must not be taken by a line that cannot send it: the
    // send's wait is to run out, as on a stalled UART. An error shows at
    // the write.
    pollfd p{fd_, POLLOUT, 0};
    if (RetryOnEintr([&] { return poll(&p, 1, 0); }) == 0) return false;
    if (!unsent_bytes_) unsent_bytes_.reset(new uint8_t[kSendQueue]);
  }
  unsent_bytes_[unsent_++] = byte;
  return true;
}

void SerialLine::SendQueued() {
  if (fd_ < 0) return;
  if (telnet_) {
    SendQueuedTelnet();
    return;
  }
  if (unsent_ == 0) return;
  const ssize_t n = RetryOnEintr([&] { return write(fd_, unsent_bytes_.get(), unsent_); });
  if (n > 0) {
    const size_t sent = static_cast<size_t>(n);
    memmove(unsent_bytes_.get(), unsent_bytes_.get() + sent, unsent_ - sent);
    unsent_ -= sent;
    stalled_ = unsent_ != 0;
    return;
  }
  if (n == 0 || errno == EAGAIN) {
    stalled_ = true;
    return;
  }
  GoSilent(errno);
}

void SerialLine::Configure(int32_t divisor, uint8_t line_control) {
  // The bytes sent before the change go out as they were sent.
  SendQueued();
  if (telnet_) {
    telnet_->Configure(divisor, line_control);
    SendTelnet();
    return;
  }
  if (!saved_valid_) return;
  termios t;
  if (tcgetattr(fd_, &t) != 0) {
    Fail(std::string("cannot read the device's settings: ") + strerror(errno));
    return;
  }
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[line_control & uart::LCR_WLEN_MASK];
  if (line_control & uart::LCR_STOP) t.c_cflag |= CSTOPB;
  if (line_control & uart::LCR_PARITY) {
    t.c_cflag |= PARENB;
    if (!(line_control & uart::LCR_EPAR)) t.c_cflag |= PARODD;
    if (line_control & uart::LCR_SPAR) t.c_cflag |= CMSPAR;
  }
  const bool exact = exact_rate_ != 0 && divisor == 1;
  if (divisor >= 0 && !exact) {
    const speed_t speed = NearestSpeed(static_cast<double>(uart::BAUD_BASE) / divisor);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  if (!SetAndCheck(t) || (exact && !SetExactSpeed(fd_, exact_rate_))) {
    // The modem would see another rate or format than the program asked
    // for: nothing the program sends would be understood.
    Fail(std::string("cannot set the line's rate and format: ") + strerror(errno));
  }
}

void SerialLine::Fail(const std::string& reason) {
  host::WriteReasonLine(name_, reason);
  Close();
  failed_ = true;
  if (failure_sink_ != nullptr) failure_sink_->LineFailed();
}

bool SerialLine::SetExactRate(int32_t rate, std::string& error) {
  if (telnet_) {
    telnet_->SetExactRate(static_cast<uint32_t>(rate));
    SendTelnet();
    return true;
  }
  if (!saved_valid_) return true;
  if (!SetExactSpeed(fd_, rate)) {
    error = "the device does not take " + std::to_string(rate) + " baud (" + strerror(errno) + ")";
    return false;
  }
  exact_rate_ = rate;
  return true;
}

void SerialLine::SetBreak(bool on) {
  SendQueued();
  if (telnet_) {
    telnet_->SetBreak(on);
    SendTelnet();
    return;
  }
  if (tty_) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

uint8_t SerialLine::ModemInputs() {
  if (fd_ < 0) return 0;
  uint8_t reported;
  if (telnet_ && telnet_->Codec().ModemState(reported))
    return reported & (uart::MSR_CTS | uart::MSR_DSR | uart::MSR_RI | uart::MSR_DCD);
  int bits = 0;
  if (tty_ && modem_lines_ && ioctl(fd_, TIOCMGET, &bits) == 0) {
    uint8_t msr = 0;
    if (bits & TIOCM_CTS) msr |= uart::MSR_CTS;
    if (bits & TIOCM_DSR) msr |= uart::MSR_DSR;
    if (bits & TIOCM_RI) msr |= uart::MSR_RI;
    if (bits & TIOCM_CAR) msr |= uart::MSR_DCD;
    return msr;
  }
  // A pty, a socket, or a server that has not told its modem lines yet:
  // wired as a null-modem cable with the far end ready.
  return uart::MSR_CTS | uart::MSR_DSR | uart::MSR_DCD;
}

void SerialLine::SetModemOutputs(bool dtr, bool rts) {
  if (telnet_) {
    // After the bytes sent before the change, ahead of those after it.
    SendQueued();
    if (!telnet_) return;
    telnet_->SetModemOutputs(dtr, rts);
    SendTelnet();
    return;
  }
  if (!tty_ || !modem_lines_) return;
  if (applied_dtr_ == dtr && applied_rts_ == rts) return;
  int set = 0, clear = 0;
  (dtr ? set : clear) |= TIOCM_DTR;
  (rts ? set : clear) |= TIOCM_RTS;
  if ((set && ioctl(fd_, TIOCMBIS, &set) != 0) || (clear && ioctl(fd_, TIOCMBIC, &clear) != 0)) {
    modem_lines_ = false;  // a pty: it has none
    return;
  }
  applied_dtr_ = dtr;
  applied_rts_ = rts;
}

}  // namespace vpc
