// scripted_modem: the far end of a serial line for tests. It opens a pty
// (or listens on a loopback TCP port) and plays a script of expects, sends,
// delays, silences, floods and hang-ups against whatever program opens the
// other end. Every received byte can be logged to a file. The script format
// and the exit codes are in README.md beside this file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/platform/host/vpc/exact_speed.h"
#include "tests/common/pty_pair.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitSetup = 1;
constexpr int kExitExpectTimedOut = 2;
constexpr int kExitPeerGone = 3;

constexpr long kDefaultTimeoutMs = 10000;
constexpr long kNoPeerRetryMs = 10;  // a pty without slave reports HUP at once
constexpr size_t kReceiveKeep = 16u << 20;
constexpr size_t kFloodLine = 64;

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

[[noreturn]] void Fail(int code, const std::string& message) {
  std::cerr << "scripted_modem: " << message << "\n";
  std::exit(code);
}

std::string Printable(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Decodes \r \n \t \\ and \xHH; false on a malformed escape.
bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        if (i + 2 >= text.size()) return false;
        std::string digits = text.substr(i + 1, 2);
        if (!isxdigit(static_cast<unsigned char>(digits[0])) ||
            !isxdigit(static_cast<unsigned char>(digits[1])))
          return false;
        out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// The bytes `flood N [L]` sends: L-byte lines (64 unless given)
// "NNNNNNNN " + L - 11 letters + CR LF, line k's letters starting at
// 'A' + k mod 26, the last line cut to fit.
std::string FloodBytes(size_t count, size_t line_length) {
  std::string out;
  out.reserve(count + line_length);
  char number[16];
  for (size_t k = 0; out.size() < count; ++k) {
    std::snprintf(number, sizeof number, "%08zu ", k % 100000000);
    out += number;
    for (size_t j = 0; j < line_length - 11; ++j) out += static_cast<char>('A' + (k + j) % 26);
    out += "\r\n";
  }
  out.resize(count);
  return out;
}

struct Step {
  int line = 0;
  std::string verb;
  std::string text;  // unescaped argument
  long number = -1;  // numeric argument, -1 when absent
  long line_length = static_cast<long>(kFloodLine);  // flood's second argument
};

bool ParseNumber(const std::string& s, long& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= 0;
}

std::vector<Step> ParseScript(std::istream& in) {
  std::vector<Step> steps;
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos || raw[start] == '#') continue;
    size_t verb_end = raw.find_first_of(" \t", start);
    Step step;
    step.line = number;
    step.verb = raw.substr(start, verb_end == std::string::npos ? std::string::npos : verb_end - start);
    std::string arg;
    if (verb_end != std::string::npos) {
      size_t arg_start = raw.find_first_not_of(" \t", verb_end);
      if (arg_start != std::string::npos) arg = raw.substr(arg_start);
    }
    std::string where = "line " + std::to_string(number) + ": ";
    if (step.verb == "expect" || step.verb == "send") {
      if (arg.empty() || !Unescape(arg, step.text)) Fail(kExitSetup, where + "bad text for " + step.verb);
    } else if (step.verb == "flood") {
      const size_t blank = arg.find(' ');
      if (!ParseNumber(arg.substr(0, blank), step.number) ||
          (blank != std::string::npos &&
           (!ParseNumber(arg.substr(blank + 1), step.line_length) || step.line_length < 12)))
        Fail(kExitSetup, where + "flood needs a number and may take a line length of 12 or more");
    } else if (step.verb == "delay" || step.verb == "timeout" || step.verb == "exit" ||
               step.verb == "speed") {
      if (!ParseNumber(arg, step.number)) Fail(kExitSetup, where + step.verb + " needs a number");
    } else if (step.verb == "silence" || step.verb == "waitpeer") {
      if (!arg.empty() && !ParseNumber(arg, step.number)) Fail(kExitSetup, where + step.verb + " takes a number");
    } else if (step.verb == "hangup" || step.verb == "close") {
      step.verb = "hangup";
      if (!arg.empty()) Fail(kExitSetup, where + "hangup takes no argument");
    } else {
      Fail(kExitSetup, where + "unknown step '" + step.verb + "'");
    }
    steps.push_back(step);
  }
  return steps;
}

// One end of the line: a pty master or an accepted TCP connection.
class Line {
 public:
  bool OpenPty(std::string& slave_path) {
    // Raw from the start, so that bytes sent before the peer sets its own
    // modes are neither echoed nor translated; the slave closes here.
    PtyPair pty;
    if (!pty.Open(true, O_NONBLOCK)) return false;
    slave_path = pty.path;
    fd_ = pty.TakeMaster();
    pty_ = true;
    return true;
  }

  bool ListenTcp(int port, int& bound) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return false;
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (listen(listen_, 1) != 0) return false;
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    return true;
  }

  void SetLog(std::ofstream* log) { log_ = log; }

  bool PeerGone() const { return gone_; }
  bool IsPty() const { return pty_; }
  int Fd() const { return fd_; }
  std::string& Received() { return received_; }

  // Waits until a peer is on the line or the deadline passes.
  bool AwaitPeer(long deadline) {
    while (!Connected()) {
      if (NowMs() >= deadline) return false;
      Pump(deadline, false);
    }
    return true;
  }

  // Reads whatever arrives until the deadline, or until there is room to
  // write when want_write is set; returns early on the first change.
  void Pump(long deadline, bool want_write) {
    pollfd p{};
    long wait = deadline - NowMs();
    if (wait < 0) wait = 0;
    if (!pty_ && fd_ < 0) {
      // Before the first connection and after our own hang-up.
      p.fd = listen_;
      p.events = POLLIN;
      if (poll(&p, 1, static_cast<int>(wait)) > 0) {
        fd_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd_ >= 0) {
          gone_ = false;
          peer_seen_ = true;
        }
      }
      return;
    }
    // A line whose peer is gone stays readable (EOF, HUP) for ever.
    if (fd_ < 0 || (gone_ && (pty_ || !want_write))) {
      Sleep(wait);
      return;
    }
    p.fd = fd_;
    p.events = (gone_ ? 0 : POLLIN) | (want_write ? POLLOUT : 0);
    int n = poll(&p, 1, static_cast<int>(wait));
    if (n < 0) return;
    if (n == 0) {
      // A quiet pty master without HUP has a slave open.
      if (pty_) peer_seen_ = true;
      return;
    }
    if (p.revents & POLLIN) ReadAvailable();
    if (pty_ && !(p.revents & POLLHUP)) peer_seen_ = true;
    if (p.revents & (POLLHUP | POLLERR)) {
      if (pty_ && !peer_seen_) {
        // No slave yet: a pty master reports a hang-up until one opens.
        Sleep(std::min(wait, kNoPeerRetryMs));
        return;
      }
      gone_ = true;
    }
  }

  // Writes all of bytes, reading meanwhile; false when the peer went away
  // or the deadline passed first.
  bool Write(const std::string& bytes, long deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0 && !pty_ && !AwaitPeer(deadline)) return false;
      // A TCP peer that shut its sending side may still read.
      if (fd_ < 0 || (gone_ && pty_)) return false;
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        gone_ = true;
        return false;
      }
      if (NowMs() >= deadline) return false;
      Pump(deadline, true);
    }
    return true;
  }

  void Hangup() {
    if (fd_ >= 0) {
      if (!pty_) shutdown(fd_, SHUT_RDWR);
      close(fd_);
    }
    fd_ = -1;
    gone_ = true;
  }

  bool Connected() const { return fd_ >= 0 && !gone_ && (!pty_ || peer_seen_); }

 private:
  static void Sleep(long ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
  }

  void ReadAvailable() {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        peer_seen_ = true;
        received_.append(buf, static_cast<size_t>(n));
        if (log_) log_->write(buf, n).flush();
        if (received_.size() > kReceiveKeep) received_.erase(0, received_.size() - kReceiveKeep / 2);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      // 0 from a socket is the peer's close; EIO from a pty master means
      // no slave is open, which before the first peer is just waiting.
      if (!pty_ || peer_seen_) gone_ = true;
      return;
    }
  }

  int listen_ = -1;
  int fd_ = -1;
  bool pty_ = false;
  bool peer_seen_ = false;
  bool gone_ = false;
  std::string received_;
  std::ofstream* log_ = nullptr;
};

void Usage() {
  std::cerr << "usage: scripted_modem [--tcp PORT] [--log FILE] [--timeout MS] [SCRIPT|-]\n";
  std::exit(kExitSetup);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int tcp_port = -1;
  std::string log_path, script_path = "-";
  long timeout = kDefaultTimeoutMs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    long n = 0;
    if (a == "--tcp" && i + 1 < argc && ParseNumber(argv[i + 1], n) && n <= 65535) {
      tcp_port = static_cast<int>(n);
      ++i;
    } else if (a == "--log" && i + 1 < argc) {
      log_path = argv[++i];
    } else if (a == "--timeout" && i + 1 < argc && ParseNumber(argv[i + 1], n)) {
      timeout = n;
      ++i;
    } else if (a == "-" || (a[0] != '-' && script_path == "-")) {
      script_path = a;
    } else {
      Usage();
    }
  }

  std::vector<Step> steps;
  if (script_path == "-") {
    steps = ParseScript(std::cin);
  } else {
    std::ifstream in(script_path);
    if (!in) Fail(kExitSetup, script_path + ": " + std::strerror(errno));
    steps = ParseScript(in);
  }

  std::ofstream log;
  Line line;
  if (!log_path.empty()) {
    log.open(log_path, std::ios::binary | std::ios::trunc);
    if (!log) Fail(kExitSetup, log_path + ": " + std::strerror(errno));
    line.SetLog(&log);
  }

  if (tcp_port >= 0) {
    int bound = 0;
    if (!line.ListenTcp(tcp_port, bound)) Fail(kExitSetup, std::string("tcp: ") + std::strerror(errno));
    std::cout << bound << std::endl;
  } else {
    std::string slave;
    if (!line.OpenPty(slave)) Fail(kExitSetup, std::string("pty: ") + std::strerror(errno));
    std::cout << slave << std::endl;
  }

  for (const Step& step : steps) {
    std::string where = "line " + std::to_string(step.line) + ": ";
    if (step.verb == "expect") {
      long deadline = NowMs() + timeout;
      for (;;) {
        std::string& got = line.Received();
        size_t at = got.find(step.text);
        if (at != std::string::npos) {
          got.erase(0, at + step.text.size());
          break;
        }
        if (line.PeerGone())
          Fail(kExitPeerGone, where + "peer went away while expecting \"" + Printable(step.text) +
                                  "\"; received \"" + Printable(got) + "\"");
        if (NowMs() >= deadline)
          Fail(kExitExpectTimedOut, where + "timed out expecting \"" + Printable(step.text) +
                                        "\"; received \"" + Printable(got) + "\"");
        line.Pump(deadline, false);
      }
    } else if (step.verb == "send" || step.verb == "flood") {
      std::string bytes = step.verb == "send" ? step.text : FloodBytes(static_cast<size_t>(step.number), static_cast<size_t>(step.line_length));
      long deadline = NowMs() + timeout + static_cast<long>(bytes.size() / 1000);
      if (!line.Write(bytes, deadline))
        Fail(line.PeerGone() ? kExitPeerGone : kExitExpectTimedOut, where + "could not " + step.verb);
    } else if (step.verb == "delay") {
      long deadline = NowMs() + step.number;
      while (NowMs() < deadline) line.Pump(deadline, false);
    } else if (step.verb == "silence") {
      long deadline = step.number < 0 ? -1 : NowMs() + step.number;
      while (!line.PeerGone() && (deadline < 0 || NowMs() < deadline))
        line.Pump(deadline < 0 ? NowMs() + 1000 : deadline, false);
      line.Received().clear();
    } else if (step.verb == "waitpeer") {
      long deadline = NowMs() + (step.number < 0 ? timeout : step.number);
      if (!line.AwaitPeer(deadline)) Fail(kExitExpectTimedOut, where + "no peer came");
    } else if (step.verb == "timeout") {
      timeout = step.number;
    } else if (step.verb == "hangup") {
      line.Hangup();
    } else if (step.verb == "speed") {
      // A pty master answers termios requests with its slave's settings.
      const int32_t speed = line.IsPty() ? vpc::ExactSpeed(line.Fd()) : -1;
      if (speed != step.number)
        Fail(kExitExpectTimedOut, where + "the line's speed is " + std::to_string(speed) + ", not " +
                                      std::to_string(step.number));
    } else if (step.verb == "exit") {
      log.close();
      return static_cast<int>(step.number & 0xFF);
    }
  }

  // Let the peer take what was sent: closing a pty master hangs the slave up
  // and discards its unread input.
  long deadline = NowMs() + timeout;
  while (!line.PeerGone() && NowMs() < deadline) line.Pump(deadline, false);
  return kExitDone;
}
