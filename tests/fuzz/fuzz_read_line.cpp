// Fuzz target: the modem's bytes through the virtual PC's UART, the port's
// interrupt handler and ReadLine, and each line through ClassifyResponse,
// checked against a plain model: a line is everything up to an LF (FFh kept
// as "#"), without its trailing CR and LF characters; a longer line than
// 255 bytes comes in pieces that join to it. A command is sent as well, and the far end must receive it
// exactly; the first input byte picks its length. Lines are read only while
// the model knows one is complete: what ends by a receive time-out (a
// partial line) costs a BIOS tick per input, which would slow the run a
// hundredfold, and is left to the port's unit tests.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/command_loop.h"
#include "serial/irq_routing.h"
#include "serial/uart_port.h"
#include "support/platform/host/host.h"
#include "support/platform/host/vpc/virtual_pc.h"
#include "support/short_string.h"
#include "tests/fuzz/fuzz_process_end.h"

namespace {

constexpr uint8_t kCom1 = 1;
constexpr uint8_t kCom1Irq = 4;
constexpr uint16_t kCom1Base = 0x3F8;
constexpr int32_t kBaud = 115200;
constexpr uint8_t kLine8N1 = 0x03;
constexpr uint16_t kRxCapacity = 1024;
constexpr uint16_t kTxCapacity = 128;
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxInput = 4096;

UartPort port;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_read_line: %s\n", what);
    abort();
  }
}

uint8_t ModelClassify(const std::string& line) {
  if (line == "OK") return 0;
  if (line.compare(0, 7, "CONNECT") == 0) return 1;
  if (line == "NO CARRIER") return 3;
  if (line == "ERROR") return 4;
  if (line == "NO DIAL TONE" || line == "NO DIALTONE") return 6;
  if (line == "BUSY") return 7;
  if (line == "NO ANSWER") return 8;
  if (line == "VOICE") return 12;
  if (line.compare(0, 11, "+CME ERROR:") == 0 || line.compare(0, 11, "+CMS ERROR:") == 0) return 4;
  return 255;
}

std::string Stripped(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

void CheckLine(const std::string& want) {
  ShortString got;
  port.ReadLine(got);
  std::string text(got.Data(), got.Length());
  // A long line's pieces join to it, and none is classified.
  bool pieces = false;
  while (port.LineContinues && !port.TimedOut) {
    Check(got.Length() <= kMaxLine, "a piece longer than a ShortString");
    pieces = true;
    port.ReadLine(got);
    text.append(got.Data(), got.Length());
  }
  if (text != want || port.TimedOut) {
    fprintf(stderr, "line [%s] timed out %d, expected [%s]\n", text.c_str(), port.TimedOut,
            want.c_str());
    Check(false, "ReadLine differs from the model");
  }
  if (!pieces) {
    Check(ClassifyResponse(got) == ModelClassify(want), "ClassifyResponse differs from the model");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer's own: its time-out alarm and its SIGUSR1/SIGUSR2 requests,
  // which the virtual PC would take as ending signals.
  constexpr int kFuzzerSignals[] = {SIGALRM, SIGUSR1, SIGUSR2};
  constexpr int kCount = sizeof kFuzzerSignals / sizeof kFuzzerSignals[0];
  struct sigaction kept[kCount];
  for (int i = 0; i < kCount; ++i) sigaction(kFuzzerSignals[i], nullptr, &kept[i]);
  host::StartVirtualPc();
  for (int i = 0; i < kCount; ++i) sigaction(kFuzzerSignals[i], &kept[i], nullptr);
  host::AttachKeyboard(-1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const uint8_t mode = data[0];
  const size_t command_length = (mode >> 4) * 7u;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string command = input.substr(0, command_length);
  for (char& c : input) {
    if (static_cast<uint8_t>(c) == 0xFF) c = '#';
  }

  int ends[2];
  Check(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair");
  // A socket buffer holds the whole input, so it is written before the
  // program reads; the far end stays open, so the line stays alive.
  Check(write(ends[0], data + 1, size - 1) == static_cast<ssize_t>(size - 1), "write");

  const int code = fuzz::RunToEnd([&] {
    host::ResetVirtualPc();
    host::AttachComLine(kCom1, ends[1]);
    Check(port.Init(IrqIndexOf(kCom1Irq), kCom1Base, kBaud, kLine8N1, kRxCapacity, kTxCapacity),
          "the port did not build");
    port.SetRxTimeout(1);
    port.Open();

    if (!command.empty()) {
      Check(port.SendString(ShortString(command.data(), command.size()), 10), "send did not drain");
      std::string received(command.size(), '\0');
      size_t got = 0;
      while (got < received.size()) {
        const ssize_t n = read(ends[0], received.data() + got, received.size() - got);
        Check(n > 0, "the far end lost the command");
        got += static_cast<size_t>(n);
      }
      Check(received == command, "the far end received another command");
    }

    size_t at = 0;
    for (;;) {
      const size_t lf = input.find('\n', at);
      if (lf == std::string::npos) break;
      // 255 CRs in a row fill a piece that goes out as it is, line end or not.
      const std::string line = input.substr(at, lf + 1 - at);
      if (line.find(std::string(kMaxLine, '\r')) != std::string::npos) break;
      CheckLine(Stripped(line));
      at = lf + 1;
    }
    port.Done();
  });
  Check(code == -1, "reading lines ended the program");
  host::ResetVirtualPc();
  close(ends[0]);
  return 0;
}
