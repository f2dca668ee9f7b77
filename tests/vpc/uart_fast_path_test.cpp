// The virtual 16550's speed path (FastRead) against its model (Read): for
// every register in every state that matters to the two reads it answers,
// the same value and the same effects, or nothing done at all.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform/host/vpc/uart16550.h"

namespace {

// A line that takes every byte and notes everything it is told.
struct NotingLine final : vpc::UartLine {
  bool Transmit(uint8_t byte) override {
    log += 'T';
    log += static_cast<char>(byte);
    return true;
  }
  void Configure(int32_t divisor, uint8_t line_control) override {
    log += 'C';
    log.append(reinterpret_cast<const char*>(&divisor), sizeof divisor);
    log += static_cast<char>(line_control);
  }
  void SetBreak(bool on) override { log += on ? "B1" : "B0"; }
  void ModemControl(bool dtr, bool rts) override {
    log += 'M';
    log += static_cast<char>((dtr ? 1 : 0) | (rts ? 2 : 0));
  }
  uint8_t ModemInputs() override { return 0xB0; }
  std::string log;
};

struct CountingSink final : vpc::IrqSink {
  void IrqChanged() override { ++changes; }
  int changes = 0;
};

// Where a UART is before the read under test.
struct State {
  uint8_t fcr;
  uint8_t ier;
  uint8_t mcr;
  uint8_t received;   // bytes the line delivers
  bool overrun;       // and one more than the receiver holds
  bool timeout;       // the character time-out raised
  uint8_t backlog;    // bytes waiting behind the FIFO
  bool dlab;
};

std::string Describe(const State& s) {
  char text[96];
  snprintf(text, sizeof text, "FCR %02X IER %02X MCR %02X, %u in%s%s, backlog %u%s", s.fcr, s.ier, s.mcr,
           s.received, s.overrun ? " + overrun" : "", s.timeout ? ", time-out" : "", s.backlog,
           s.dlab ? ", DLAB" : "");
  return text;
}

const uint8_t kBytes[40] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                            'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 'A', 'B',
                            'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'};

void Build(vpc::Uart16550& u, NotingLine& line, CountingSink& sink, const State& s) {
  u.AttachLine(&line);
  u.ConnectIrq(&sink);
  u.Reset();
  u.Write(3, 0x03);
  u.Write(2, s.fcr);
  u.Write(1, s.ier);
  u.Write(4, s.mcr);
  u.Receive(kBytes, s.received);
  if (s.overrun) u.Receive(kBytes + 20, u.RxSpace() + 1u);
  if (s.timeout) u.CharacterTimeout();
  if (s.backlog) u.BeginBacklog(kBytes + 8, s.backlog);
  if (s.dlab) u.Write(3, 0x83);
}

// Everything software can learn from the UART from here on, through the
// model alone: the interrupt line, LCR LSR IIR IER MCR MSR SCR, then RBR
// and IIR by turns (what the receiver and the backlog hold), the backlog's
// use, the sink's count, what the line heard. As bytes, to compare.
std::string Observe(vpc::Uart16550& u, NotingLine& line, CountingSink& sink) {
  std::string seen;
  seen += static_cast<char>(u.IrqOutput());
  for (uint8_t offset : {3, 5, 2, 1, 4, 6, 7}) seen += static_cast<char>(u.Read(offset));
  u.Write(3, 0x03);
  for (int i = 0; i < 20; ++i) {
    seen += static_cast<char>(u.Read(0));
    seen += static_cast<char>(u.Read(2));
  }
  seen += static_cast<char>(u.EndBacklog());
  seen += static_cast<char>(sink.changes);
  return seen + "|" + line.log;
}

TEST(UartFastPath, AnswersAsTheModelDoesOrNotAtAll) {
  std::vector<State> states;
  const uint8_t fcrs[] = {0x00, 0x01, 0x41, 0x81, 0xC1};
  const uint8_t ier_values[] = {0x00, 0x01, 0x0F};
  const uint8_t mcrs[] = {0x0B, 0x03, 0x1B};
  for (uint8_t fcr : fcrs)
    for (uint8_t ier : ier_values)
      for (uint8_t mcr : mcrs)
        // Counts around each trigger level (1, 4, 8, 14) and the FIFO's ends.
        for (uint8_t received : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 14, 15, 16})
          for (bool overrun : {false, true})
            for (bool timeout : {false, true})
              for (uint8_t backlog : {0, 1, 30})
                for (bool dlab : {false, true})
                  states.push_back({fcr, ier, mcr, received, overrun, timeout, backlog, dlab});

  int answered = 0;
  for (const State& s : states) {
    for (uint8_t offset = 0; offset < 8; ++offset) {
      NotingLine model_line, fast_line, untouched_line;
      CountingSink model_sink, fast_sink, untouched_sink;
      vpc::Uart16550 model, fast, untouched;
      Build(model, model_line, model_sink, s);
      Build(fast, fast_line, fast_sink, s);
      Build(untouched, untouched_line, untouched_sink, s);
      const uint8_t expected = model.Read(offset);
      uint8_t value = 0;
      if (fast.FastRead(offset, value)) {
        ++answered;
        ASSERT_EQ(expected, value) << Describe(s) << ", offset " << int{offset};
        ASSERT_EQ(Observe(model, model_line, model_sink), Observe(fast, fast_line, fast_sink))
            << Describe(s) << ", offset " << int{offset};
      } else {
        ASSERT_EQ(Observe(untouched, untouched_line, untouched_sink), Observe(fast, fast_line, fast_sink))
            << "declined, yet changed: " << Describe(s) << ", offset " << int{offset};
      }
    }
  }
  // The path is taken where it is meant to be: not a path that always
  // declines.
  EXPECT_GT(answered, 1000);
}

}  // namespace
