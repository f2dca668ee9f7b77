// PortTrace: an observer of what a SerialPort sends and receives, for the
// debug trace. The port calls it with the bytes exactly as they went over
// the line; none is attached unless debug mode is on.
#pragma once

#include "support/text_view.h"

class PortTrace {
 public:
  // The bytes of one SendString, line end included.
  virtual void Sent(TextView bytes) = 0;
  // The bytes of one received line as they arrived, its CR and LF included;
  // timed_out when the line ended by a receive time-out. A line longer than
  // 255 bytes is reported in several pieces, the last with the LF.
  virtual void Received(TextView bytes, bool timed_out) = 0;

 protected:
  ~PortTrace() = default;
};
