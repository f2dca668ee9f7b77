// JSON output (--json, where the platform has GNU options): one object a
// command on StdOut, on one line, and error lines as objects when the error
// stream is standard output. Text goes out as JSON strings: well-formed
// UTF-8 as it is, every other byte as \u00XX of its value, so any bytes a
// modem sends make valid JSON.
#pragma once

#include "support/short_string.h"
#include "support/text_view.h"
#include "support/text_stream.h"
#include "support/types.h"

// Writes text as a JSON string, quotes included.
void WriteJsonString(TextStream& out, TextView text);

// The object of one command, written as its answer comes:
//   {"command":"ATI","lines":["ATI","FAKEMODEM 1.0"],"result":"OK","outcome":"answered","ms":12}
class JsonAnswer {
 public:
  explicit JsonAnswer(TextStream& out) : out_(out) {}

  // Opens the object: the command and the start of its lines.
  void Begin(TextView command);
  // A piece of a modem line; line_end: the line ends with it. A line of
  // several pieces is one string (a UTF-8 character split between pieces
  // stays whole); an empty line is left out.
  void Line(TextView piece, bool line_end);
  // Closes the object and its line: the final result (null: none came, and
  // a partial line is closed as a line first), the outcome's word and the
  // milliseconds of the wait.
  void End(const TextView* result, const char* outcome, uint32_t ms);

 private:
  // Writes bytes of a string whose quotes are written apart; with more, a
  // UTF-8 sequence cut at the end waits for the next call.
  void Escape(const char* data, uint8_t count, bool more);

  TextStream& out_;
  bool in_line_ = false;    // a line's string is open
  bool any_line_ = false;   // some line was written: the next needs a comma
  char carried_[3] = {};    // the start of a UTF-8 sequence cut at a piece's end
  uint8_t carried_count_ = 0;
};

// {"error":<code>,"message":"<text>"}, or without code ({"message":...})
// when code is 0, then a line end. The message is given in five pieces,
// joined (an empty piece is none).
void WriteJsonMessage(TextStream& out, uint8_t code, const TextView pieces[5]);
