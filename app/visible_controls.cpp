// Modem lines with their control bytes shown visibly.
#include "app/visible_controls.h"

#include "support/strings.h"

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kFirstC1 = 0x80;
constexpr uint8_t kLastC1 = 0x9F;
// The lead byte of U+0080 to U+00BF, whose first half are the C1 controls.
constexpr uint8_t kC1Lead = 0xC2;

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at line[at] (2 to 4), or 0.
// The second byte's range excludes overlong forms and surrogates, so that
// E0h 9Bh, for one, is no sequence and its 9Bh is shown.
uint8_t SequenceLength(TextView line, uint8_t at) {
  const uint8_t lead = line.ByteAt(at);
  uint8_t length;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (line.Length() - at < length) return 0;
  const uint8_t second = line.ByteAt(static_cast<uint8_t>(at + 1));
  if (second < low || second > high) return 0;
  for (uint8_t k = 2; k < length; ++k) {
    if (!IsContinuation(line.ByteAt(static_cast<uint8_t>(at + k)))) return 0;
  }
  return length;
}

bool IsShownControl(uint8_t byte) {
  if (byte < kFirstPrintable) return byte != kCr && byte != kLf && byte != kTab && byte != kBackspace;
  return byte == kDel || (byte >= kFirstC1 && byte <= kLastC1);
}

void WriteShown(TextStream& stream, uint8_t byte) {
  ShortString shown("<");
  shown.Append(FormatHex(byte, 2));
  shown.Append('>');
  stream.WritePart(shown.Data(), shown.Length());
}

}  // namespace

void WriteVisibly(TextStream& stream, TextView line) {
  // Runs of bytes that pass go out in one piece.
  uint8_t run_start = 0;
  uint8_t at = 0;
  const auto flush_run = [&] {
    if (at > run_start) stream.WritePart(line.Data() + run_start, static_cast<uint16_t>(at - run_start));
  };
  while (at < line.Length()) {
    const uint8_t byte = line.ByteAt(at);
    const uint8_t sequence = byte >= kFirstC1 ? SequenceLength(line, at) : 0;
    if (sequence == 2 && byte == kC1Lead && line.ByteAt(static_cast<uint8_t>(at + 1)) <= kLastC1) {
      flush_run();
      WriteShown(stream, byte);
      WriteShown(stream, line.ByteAt(static_cast<uint8_t>(at + 1)));
      at = static_cast<uint8_t>(at + 2);
      run_start = at;
    } else if (sequence != 0) {
      at = static_cast<uint8_t>(at + sequence);
    } else if (IsShownControl(byte)) {
      flush_run();
      WriteShown(stream, byte);
      ++at;
      run_start = at;
    } else {
      ++at;
    }
  }
  flush_run();
}

void WriteLineVisibly(TextStream& stream, TextView line) {
  WriteVisibly(stream, line);
  stream.WriteLineEnd();
}
