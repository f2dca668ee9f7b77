// TestPort: the serial port double of the tests. Its hardware side does
// nothing but count its calls, unless the test asks for more:
//   drains        StartTransmit empties TxBuffer into `sent` at once, as an
//                 infinitely fast line would; off, the buffer never drains.
//   on_interrupt  the body of the interrupt handler (a driver's reads of the
//                 registers, a note of what it saw, the EOI).
// and it can stand in for the port's own byte and line operations:
//   Play          GetChar plays these bytes, then times out: a line that is
//                 a string, under the real ReadLine.
//   ScriptReplies ReadLine hands out whole replies instead, then times out.
//   on_send       SendString and SendLine only report to it and give its
//                 answer (whether the bytes drained).
// Unless asked, every operation is the port's own.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "serial/serial_port.h"
#include "support/short_string.h"
#include "support/text_view.h"

class TestPort : public SerialPort {
 public:
  // One ReadLine result: a line, or what had arrived when a wait ran out.
  struct Reply {
    std::string line;
    bool timed_out = false;
    bool continues = false;  // a piece of a longer line
    bool prompt = false;     // the SMS prompt
  };

  bool drains = false;
  std::function<void(TestPort&)> on_interrupt;
  // kind is "string" or "line".
  std::function<bool(const char* kind, TextView text, uint8_t factor)> on_send;

  std::string sent;
  int start_transmits = 0;
  int interrupts = 0;
  int opens = 0;
  int closes = 0;

  void Play(std::string incoming) {
    playing_ = true;
    incoming_ = std::move(incoming);
    next_ = 0;
  }
  // What Play gave that GetChar has not taken yet.
  std::string Unplayed() const { return incoming_.substr(next_); }
  void ScriptReplies(std::deque<Reply> replies) {
    scripted_ = true;
    replies_ = std::move(replies);
  }

  uint8_t GetChar() override {
    if (!playing_) return SerialPort::GetChar();
    TimedOut = next_ >= incoming_.size();
    return TimedOut ? 0 : static_cast<uint8_t>(incoming_[next_++]);
  }
  void ReadLine(ShortString& line) override {
    if (!scripted_) return SerialPort::ReadLine(line);
    Reply reply{"", true};
    if (!replies_.empty()) {
      reply = replies_.front();
      replies_.pop_front();
    }
    TimedOut = reply.timed_out;
    LineContinues = reply.continues;
    PromptSeen = reply.prompt;
    line = ShortString(reply.line.data(), reply.line.size());
  }
  bool SendString(TextView text, uint8_t factor) override {
    return on_send ? on_send("string", text, factor) : SerialPort::SendString(text, factor);
  }
  bool SendLine(TextView text, uint8_t factor) override {
    return on_send ? on_send("line", text, factor) : SerialPort::SendLine(text, factor);
  }
  void StartTransmit() override {
    ++start_transmits;
    while (drains && TxBuffer.HasData()) sent += static_cast<char>(TxBuffer.Get());
  }
  void HandleInterrupt() override {
    ++interrupts;
    if (on_interrupt) on_interrupt(*this);
  }
  void Open() override { ++opens; }
  void Close() override { ++closes; }

 private:
  bool playing_ = false;
  std::string incoming_;
  size_t next_ = 0;
  bool scripted_ = false;
  std::deque<Reply> replies_;
};
