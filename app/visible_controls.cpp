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

// The length of the UTF-8 sequence that lead begins (2 to 4), or 0.
uint8_t CharacterLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether byte may stand at position index (1 to 3) of the sequence lead
// begins. The second byte's range excludes overlong forms and surrogates,
// so that E0h 9Bh, for one, is no sequence and its 9Bh is shown.
bool Continues(uint8_t lead, uint8_t index, uint8_t byte) {
  uint8_t low = 0x80, high = 0xBF;
  if (index == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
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

// Whether a well-formed sequence that begins so is a C1 control.
bool IsC1Control(uint8_t lead, uint8_t second) { return lead == kC1Lead && second <= kLastC1; }

// A well-formed sequence: a C1 control is shown, any other character passes.
void WriteCharacter(TextStream& stream, const uint8_t* bytes, uint8_t length) {
  if (IsC1Control(bytes[0], bytes[1])) {
    WriteShown(stream, bytes[0]);
    WriteShown(stream, bytes[1]);
  } else {
    stream.WritePart(reinterpret_cast<const char*>(bytes), length);
  }
}

}  // namespace

void VisibleLine::Write(TextStream& stream, TextView piece) {
  const uint16_t length = piece.Length();
  const auto byte_at = [&](uint16_t at) { return static_cast<uint8_t>(piece.ByteAt(static_cast<uint8_t>(at))); };
  uint16_t at = 0;
  if (held_count_ != 0) {
    // The piece before ended inside a character: complete it from this one.
    const uint8_t needed = CharacterLength(held_[0]);
    while (held_count_ < needed && at < length && Continues(held_[0], held_count_, byte_at(at))) {
      held_[held_count_++] = byte_at(at++);
    }
    if (held_count_ == needed) {
      WriteCharacter(stream, held_, needed);
      held_count_ = 0;
    } else if (at == length) {
      return;  // still cut: the next piece or the line's end decides
    } else {
      WriteHeld(stream);
    }
  }
  // Runs of bytes that pass go out in one piece.
  uint16_t run_start = at;
  const auto flush_run = [&] {
    if (at > run_start) stream.WritePart(piece.Data() + run_start, static_cast<uint16_t>(at - run_start));
  };
  while (at < length) {
    const uint8_t byte = byte_at(at);
    const uint8_t needed = CharacterLength(byte);
    uint8_t count = 1;
    if (needed != 0) {
      while (count < needed && at + count < length && Continues(byte, count, byte_at(at + count))) ++count;
    }
    if (needed != 0 && count == needed) {
      if (IsC1Control(byte, byte_at(at + 1))) {
        flush_run();
        WriteShown(stream, byte);
        WriteShown(stream, byte_at(at + 1));
        run_start = at + 2;
      }
      at += count;
    } else if (needed != 0 && at + count == length) {
      // Cut by the piece's end: held until the next piece says what it is.
      flush_run();
      for (uint8_t k = 0; k < count; ++k) held_[k] = byte_at(at + k);
      held_count_ = count;
      return;
    } else if (IsShownControl(byte)) {
      flush_run();
      WriteShown(stream, byte);
      run_start = ++at;
    } else {
      ++at;
    }
  }
  flush_run();
}

// Bytes that no character completed, each judged alone.
void VisibleLine::WriteHeld(TextStream& stream) {
  for (uint8_t k = 0; k < held_count_; ++k) {
    if (IsShownControl(held_[k])) {
      WriteShown(stream, held_[k]);
    } else {
      stream.WritePart(reinterpret_cast<const char*>(&held_[k]), 1);
    }
  }
  held_count_ = 0;
}

void VisibleLine::End(TextStream& stream) {
  WriteHeld(stream);
  stream.WriteLineEnd();
}

void WriteLineVisibly(TextStream& stream, TextView line) {
  VisibleLine visible;
  visible.Write(stream, line);
  visible.End(stream);
}
