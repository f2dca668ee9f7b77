// cli_bench: the built telprobe as a user runs it, timed against a peer
// doing the same work on the same kind of line. This program plays the
// modem on a pty of its own and prints one figure per line: the median of
// repeated runs for telprobe, the peer's beside it, and their ratio.
//
//   cli_bench wait    RUNS TELPROBE CHAT       CPU / wall of a 5 s wait on a
//                                              silent modem, vs chat
//   cli_bench answer  RUNS TELPROBE CHAT       last byte of "OK\r\n" written
//                                              to process exit, vs chat
//   cli_bench flood   RUNS TELPROBE HEAD MB    MB of 40-byte lines then OK,
//                                              written to a file, a pipe,
//                                              a terminal and /dev/null:
//                                              throughput and lost bytes,
//                                              vs head -c
//   cli_bench startup RUNS TELPROBE CHAT       exec to the first command byte
//                                              at the modem, vs chat
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/pty_pair.h"

namespace {

constexpr double kWaitSeconds = 5.0;
constexpr int kMaxWaitMs = 30000;

[[noreturn]] void Die(const std::string& what) {
  fprintf(stderr, "cli_bench: %s: %s\n", what.c_str(), strerror(errno));
  exit(1);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The modem's end of a fresh pty; the slave is raw (as the scripted modem
// leaves it) and held open here too, so the master never sees a hang-up
// between runs.
struct Pty : PtyPair {
  Pty() {
    if (!Open(true, O_NONBLOCK)) Die("open a pty");
    termios t;
    tcgetattr(slave, &t);
    cfsetspeed(&t, B115200);
    tcsetattr(slave, TCSANOW, &t);
  }

  // Waits for text to arrive at the master; false after the time-out.
  bool Expect(const std::string& text, int timeout_ms = kMaxWaitMs) {
    std::string got;
    const double end = Now() + timeout_ms / 1000.0;
    while (got.find(text) == std::string::npos) {
      const int left = static_cast<int>((end - Now()) * 1000);
      if (left <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[256];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void Send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(master, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (errno == EAGAIN) {
        pollfd p{master, POLLOUT, 0};
        poll(&p, 1, 100);
      } else {
        Die("write to the pty");
      }
    }
  }

  // Throws away what the program sent.
  void Drain() {
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
  }
};

struct Child {
  pid_t pid = -1;
  double started = 0;
};

// Starts argv with COM1 on the pty; stdin and stdout as given (-1: /dev/null).
Child Spawn(const std::vector<std::string>& argv, const Pty& pty, int in_fd, int out_fd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string com1 = "TELPROBE_COM1=" + pty.path;
  Child c;
  c.started = Now();
  c.pid = fork();
  if (c.pid < 0) Die("fork");
  if (c.pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(in_fd >= 0 ? in_fd : null_fd, 0);
    dup2(out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(null_fd, 2);
    // Only the three standard descriptors go to the program.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    putenv(const_cast<char*>(com1.c_str()));
    execv(args[0], args.data());
    _exit(127);
  }
  return c;
}

// Waits for the child; returns its exit code, fills wall (from spawn) and
// CPU seconds.
int Reap(const Child& c, double* ended = nullptr, double* cpu = nullptr) {
  int status = 0;
  rusage r{};
  while (wait4(c.pid, &status, 0, &r) < 0) {
    if (errno != EINTR) Die("wait4");
  }
  if (ended) *ended = Now();
  if (cpu) *cpu = Seconds(r.ru_utime) + Seconds(r.ru_stime);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Row(const char* name, const char* unit, double ours, const char* peer_name, double peer,
         const char* target) {
  printf("%-22s telprobe %10.4f %-6s | %-9s %10.4f %-6s | ratio %7.3f | target %s\n", name, ours,
         unit, peer_name, peer, unit, peer != 0 ? ours / peer : 0.0, target);
}

void CheckExit(int code, const char* who) {
  if (code != 0) {
    fprintf(stderr, "cli_bench: %s ended with exit code %d\n", who, code);
    exit(1);
  }
}

// ------------------------------------------------------------ the figures

// CPU and wall seconds of one run of argv on a modem that hears the command
// and never answers; chat talks to the modem on its standard streams.
void SilentRun(const std::vector<std::string>& argv, double& cpu, double& wall) {
  Pty pty;
  const bool on_stdio = argv[0].find("chat") != std::string::npos;
  const Child c = Spawn(argv, pty, on_stdio ? pty.slave : -1, on_stdio ? pty.slave : -1);
  double ended;
  Reap(c, &ended, &cpu);
  wall = ended - c.started;
  pty.Drain();
}

// The share of a core that a 5 s wait for a silent modem costs telprobe
// and chat (which blocks in one read under alarm()): the whole run, and the
// wait alone (the 5 s run less a 1 s run: without start and end).
void WaitCost(int runs, const std::string& telprobe, const std::string& chat) {
  std::vector<double> ours, ours_marginal, peer, peer_marginal;
  for (int i = 0; i < runs; ++i) {
    double cpu5, wall5, cpu1, wall1;
    SilentRun({telprobe, "-T5", "ATZ"}, cpu5, wall5);
    SilentRun({telprobe, "-T1", "ATZ"}, cpu1, wall1);
    ours.push_back(cpu5 / wall5);
    ours_marginal.push_back((cpu5 - cpu1) / (wall5 - wall1));
    SilentRun({chat, "-t", "5", "", "ATZ", "OK"}, cpu5, wall5);
    SilentRun({chat, "-t", "1", "", "ATZ", "OK"}, cpu1, wall1);
    peer.push_back(cpu5 / wall5);
    peer_marginal.push_back((cpu5 - cpu1) / (wall5 - wall1));
  }
  // In per cent of a core.
  Row("P1 wait CPU/wall", "%", 100 * Median(ours), "chat", 100 * Median(peer), "telprobe <= chat (whole run)");
  Row("P1 wait alone", "%", 100 * Median(ours_marginal), "chat", 100 * Median(peer_marginal),
      "telprobe <= chat (5 s less 1 s run)");
}

// Seconds from the last byte of "OK\r\n" written to the exit of the
// program, which sent command_end after its command.
double AnswerToExit(const std::vector<std::string>& argv, const std::string& command_end) {
  Pty pty;
  Child c = Spawn(argv, pty, argv[0].find("chat") != std::string::npos ? pty.slave : -1,
                  argv[0].find("chat") != std::string::npos ? pty.slave : -1);
  if (!pty.Expect("ATZ" + command_end)) {
    kill(c.pid, SIGKILL);
    Reap(c);
    fprintf(stderr, "cli_bench: %s sent no command\n", argv[0].c_str());
    exit(1);
  }
  pty.Send("OK\r\n");
  const double answered = Now();
  double ended;
  CheckExit(Reap(c, &ended), argv[0].c_str());
  return ended - answered;
}

void Answer(int runs, const std::string& telprobe, const std::string& chat) {
  std::vector<double> ours, peer;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(AnswerToExit({telprobe, "ATZ"}, "\r\n") * 1000);
    // chat ends its command with CR alone.
    peer.push_back(AnswerToExit({chat, "-t", "5", "", "ATZ", "OK"}, "\r") * 1000);
  }
  Row("P2 answer-to-exit", "ms", Median(ours), "chat", Median(peer), "telprobe <= chat");
}

double StartupOnce(const std::vector<std::string>& argv, bool on_stdio) {
  Pty pty;
  Child c = Spawn(argv, pty, on_stdio ? pty.slave : -1, on_stdio ? pty.slave : -1);
  // The first byte of the command.
  double first = 0;
  const double end = Now() + kMaxWaitMs / 1000.0;
  while (first == 0 && Now() < end) {
    pollfd p{pty.master, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) first = Now();
  }
  if (first == 0) {
    fprintf(stderr, "cli_bench: %s sent nothing\n", argv[0].c_str());
    exit(1);
  }
  pty.Expect("ATZ");
  pty.Send("OK\r\n");
  CheckExit(Reap(c), argv[0].c_str());
  return first - c.started;
}

void Startup(int runs, const std::string& telprobe, const std::string& chat) {
  std::vector<double> ours, peer;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(StartupOnce({telprobe, "ATZ"}, false) * 1000);
    peer.push_back(StartupOnce({chat, "-t", "5", "", "ATZ", "OK"}, true) * 1000);
  }
  Row("P4 start-up", "ms", Median(ours), "chat", Median(peer), "telprobe <= chat");
}

// The lines of a flood of n bytes, line_length bytes each: k as 8 digits,
// a blank, letters from 'A' + k mod 26, CR LF (the scripted modem's flood).
std::string FloodText(size_t n, int line_length) {
  std::string text;
  text.reserve(n + line_length);
  std::vector<char> line(line_length + 1);
  for (size_t k = 0; text.size() < n; ++k) {
    snprintf(line.data(), line.size(), "%08zu ", k % 100000000);
    for (int j = 0; j < line_length - 11; ++j) line[9 + j] = static_cast<char>('A' + (k + j) % 26);
    line[line_length - 2] = '\r';
    line[line_length - 1] = '\n';
    text.append(line.data(), line_length);
  }
  text.resize(n);
  return text;
}

// What telprobe writes for those lines: each without its CR, ended by LF.
std::string Echoed(const std::string& modem_text) {
  std::string out;
  out.reserve(modem_text.size());
  size_t at = 0;
  while (at < modem_text.size()) {
    size_t lf = modem_text.find('\n', at);
    if (lf == std::string::npos) lf = modem_text.size();
    std::string line = modem_text.substr(at, lf - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    out += line + "\n";
    at = lf + 1;
  }
  return out;
}

// Feeds text into the pty while collecting what the program writes to the
// pipe (pipe_fd -1: none), until done(collected) or the time-out. Returns
// seconds from the first byte written to the last byte collected, or to
// done when nothing is collected.
double Pump(Pty& pty, const std::string& text, int pipe_fd, std::string& collected,
            const std::function<bool(const std::string&)>& done) {
  if (pipe_fd >= 0) fcntl(pipe_fd, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  const double start = Now();
  double last = start;
  char buf[65536];
  while (Now() - start < kMaxWaitMs / 1000.0) {
    if (done(collected)) {
      if (pipe_fd < 0) last = Now();
      break;
    }
    pollfd p[3] = {{pipe_fd, POLLIN, 0}, {pty.master, POLLIN, 0}, {pty.master, 0, 0}};
    if (sent < text.size()) p[2].events = POLLOUT;
    poll(p, 3, pipe_fd < 0 && sent == text.size() ? 1 : 100);
    if (p[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(pipe_fd, buf, sizeof buf);
      if (n > 0) {
        collected.append(buf, static_cast<size_t>(n));
        last = Now();
      } else if (n == 0) {
        break;
      }
    }
    if (p[1].revents & POLLIN) pty.Drain();
    if (sent < text.size()) {
      const ssize_t n = write(pty.master, text.data() + sent, text.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }
  return last - start;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Die("open " + path);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Where a flood run writes: a fresh file, a pipe or a terminal (a raw pty)
// that this program reads, or /dev/null.
enum class SinkKind { kFile, kPipe, kTerminal, kNull };

const char* SinkName(SinkKind kind) {
  switch (kind) {
    case SinkKind::kFile: return "a file";
    case SinkKind::kPipe: return "a pipe";
    case SinkKind::kTerminal: return "a terminal";
    case SinkKind::kNull: return "/dev/null";
  }
  return "";
}

struct Sink {
  SinkKind kind;
  std::string path;
  int read_end = -1;
  int write_end = -1;
  std::unique_ptr<Pty> terminal;

  Sink(SinkKind sink_kind, const std::string& file_path) : kind(sink_kind), path(file_path) {
    if (kind == SinkKind::kFile) {
      write_end = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (write_end < 0) Die("create " + path);
    } else if (kind == SinkKind::kNull) {
      write_end = open("/dev/null", O_WRONLY);
      if (write_end < 0) Die("open /dev/null");
    } else if (kind == SinkKind::kTerminal) {
      // Its slave stays open here too, so the reader never sees a hang-up.
      terminal = std::make_unique<Pty>();
      read_end = terminal->master;
      write_end = dup(terminal->slave);
    } else {
      int fds[2];
      if (pipe(fds) != 0) Die("pipe");
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  // After the child has its copy.
  void CloseWriteEnd() {
    close(write_end);
    write_end = -1;
  }
  // Read here: a pipe or a terminal.
  bool Collected() const { return read_end >= 0; }
  ~Sink() {
    // A terminal's master closes with its Pty.
    if (terminal == nullptr && read_end >= 0) close(read_end);
    if (kind == SinkKind::kFile) unlink(path.c_str());
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
};

// One run of argv reading the pty (on standard input when on_stdin) and
// writing into the sink: MB/s from the first byte fed to the last byte out
// (a file, /dev/null: to the exit), and the bytes missing from what it
// should have written (none can be counted for /dev/null).
double FloodRun(const std::vector<std::string>& argv, bool on_stdin, const std::string& feed,
                const std::string& expected, SinkKind kind, const std::string& file, size_t megabytes_n,
                size_t& lost) {
  Pty pty;
  Sink sink(kind, file);
  Child c = Spawn(argv, pty, on_stdin ? pty.slave : -1, sink.write_end);
  sink.CloseWriteEnd();
  std::string feed_text = feed;
  if (!on_stdin) {
    if (!pty.Expect("ATZ\r\n")) Die("telprobe sent no command");
    feed_text = "ATZ\r\r\n" + feed;
  }
  std::string got;
  int status = -1;
  const std::function<bool(const std::string&)> exited = [&](const std::string&) {
    int st;
    if (waitpid(c.pid, &st, WNOHANG) != c.pid) return false;
    status = st;
    return true;
  };
  const std::function<bool(const std::string&)> never = [](const std::string&) { return false; };
  // A terminal never reports an end of file: its text is whole when all
  // of it has come.
  const std::function<bool(const std::string&)> all_there = [&](const std::string& text) {
    return text.size() >= expected.size();
  };
  const std::function<bool(const std::string&)>& done =
      kind == SinkKind::kTerminal ? all_there : sink.Collected() ? never : exited;
  const double seconds = Pump(pty, feed_text, sink.read_end, got, done);
  if (status == -1) {
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "cli_bench: %s ended with status %d\n", argv[0].c_str(), status);
    exit(1);
  }
  if (kind == SinkKind::kFile) got = ReadWhole(file);
  if (kind == SinkKind::kNull) got = expected;
  // What a terminal is sent after the text (the attribute put back) is not
  // the flood's.
  if (kind == SinkKind::kTerminal && got.size() > expected.size()) got.resize(expected.size());
  lost = got.size() < expected.size() ? expected.size() - got.size() : 0;
  if (got != expected && lost == 0) lost = 1;  // corrupted, not only short
  return megabytes_n / seconds / 1e6;
}

// A flood of 40-byte lines into telprobe, written to a file, a pipe, a
// terminal and /dev/null, against head -c taking the same bytes from the
// same kind of pty to the same kind of sink.
void Flood(int runs, const std::string& telprobe, const std::string& head, double megabytes) {
  constexpr int kFloodLine = 40;
  const size_t n = static_cast<size_t>(megabytes * 1e6);
  const std::string lines = FloodText(n, kFloodLine);
  const std::string modem_text = lines + "\r\nOK\r\n";
  const std::string expected = "ATZ\n" + Echoed(lines + "\r\n") + "OK\n";
  char dir[] = "/tmp/tp-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) Die("mkdtemp");
  const std::string file = std::string(dir) + "/flood.out";
  struct {
    SinkKind kind;
    const char* target;
  } const sinks[] = {{SinkKind::kFile, ">= 0.25 x head -c"},
                     {SinkKind::kPipe, ">= 0.2 x head -c"},
                     {SinkKind::kTerminal, ">= 0.8 x head -c"},
                     {SinkKind::kNull, ">= 0.8 x head -c"}};
  for (const auto& sink : sinks) {
    std::vector<double> ours, peer;
    size_t worst_lost = 0;
    for (int i = 0; i < runs; ++i) {
      size_t lost = 0;
      // -T30: a slow reader must not end the run by a time-out.
      ours.push_back(FloodRun({telprobe, "-T30", "ATZ"}, false, modem_text, expected, sink.kind, file, n, lost));
      worst_lost = std::max(worst_lost, lost);
      size_t peer_lost = 0;
      peer.push_back(FloodRun({head, "-c", std::to_string(modem_text.size())}, true, modem_text, modem_text,
                              sink.kind, file, n, peer_lost));
      if (peer_lost) fprintf(stderr, "cli_bench: head lost %zu bytes\n", peer_lost);
    }
    const std::string name = std::string("P3 flood to ") + SinkName(sink.kind);
    Row(name.c_str(), "MB/s", Median(ours), "head -c", Median(peer), sink.target);
    if (sink.kind == SinkKind::kNull) continue;
    const std::string loss = std::string("P3 loss, ") + SinkName(sink.kind);
    printf("%-22s telprobe %10zu bytes lost (worst of %d runs of %.0f MB)        | target 0\n", loss.c_str(),
           worst_lost, runs, megabytes);
  }
  rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 4) {
    fprintf(stderr, "usage: cli_bench wait|answer|flood|startup RUNS TELPROBE [PEER] [MB]\n");
    return 2;
  }
  const std::string figure = argv[1];
  const int runs = atoi(argv[2]);
  const std::string telprobe = argv[3];
  const std::string peer = argc > 4 ? argv[4] : "";
  if (figure == "wait") WaitCost(runs, telprobe, peer);
  else if (figure == "answer") Answer(runs, telprobe, peer);
  else if (figure == "startup") Startup(runs, telprobe, peer);
  else if (figure == "flood") Flood(runs, telprobe, peer, argc > 5 ? atof(argv[5]) : 10.0);
  else return 2;
  return 0;
}
