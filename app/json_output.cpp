// JSON strings and the objects of --json.
#include "app/json_output.h"

#include "support/strings.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the UTF-8 sequence a byte opens: 1 for ASCII, 2 to 4 for a
// lead byte, 0 for a byte that opens none (a continuation byte, C0h, C1h,
// F5h and above: overlong or beyond U+10FFFF).
uint8_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// Whether byte may stand at position (1 to 3) of the sequence lead opens:
// the second byte's range rules out overlong forms, the surrogates and
// code points beyond U+10FFFF.
bool FitsAt(uint8_t lead, uint8_t position, uint8_t byte) {
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (position == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

void WriteEscapedByte(TextStream& out, uint8_t byte) {
  const char escape[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF], '\0'};
  out.Write(escape);
}

void WriteAscii(TextStream& out, uint8_t byte) {
  switch (byte) {
    case '"':
      out.Write("\\\"");
      return;
    case '\\':
      out.Write("\\\\");
      return;
    case '\n':
      out.Write("\\n");
      return;
    case '\r':
      out.Write("\\r");
      return;
    case '\t':
      out.Write("\\t");
      return;
    default:
      if (byte < 0x20) {
        WriteEscapedByte(out, byte);
      } else {
        out.WriteChar(static_cast<char>(byte));
      }
  }
}

// Escapes data[0, count). Returns how many bytes at the end were left
// because more may complete their sequence (only when more is set).
uint16_t EscapeBytes(TextStream& out, const uint8_t* data, uint16_t count, bool more) {
  uint16_t i = 0;
  while (i < count) {
    const uint8_t lead = data[i];
    const uint8_t length = SequenceLength(lead);
    if (length <= 1) {
      if (length == 1) {
        WriteAscii(out, lead);
      } else {
        WriteEscapedByte(out, lead);
      }
      ++i;
      continue;
    }
    uint8_t valid = 1;
    while (valid != 0 && valid < length && i + valid < count && FitsAt(lead, valid, data[i + valid])) {
      ++valid;
    }
    if (valid == length) {
      out.WriteBytes(reinterpret_cast<const char*>(data + i), length);
      i = static_cast<uint16_t>(i + length);
    } else if (i + valid == count && more) {
      return static_cast<uint16_t>(count - i);
    } else {
      WriteEscapedByte(out, lead);
      ++i;
    }
  }
  return 0;
}

}  // namespace

void WriteJsonString(TextStream& out, TextView text) {
  out.WriteChar('"');
  EscapeBytes(out, reinterpret_cast<const uint8_t*>(text.Data()), text.Length(), false);
  out.WriteChar('"');
}

void JsonAnswer::Begin(TextView command) {
  in_line_ = any_line_ = false;
  carried_count_ = 0;
  out_.Write("{\"command\":");
  WriteJsonString(out_, command);
  out_.Write(",\"lines\":[");
}

void JsonAnswer::Escape(const char* data, uint8_t count, bool more) {
  // A sequence cut at the end of the last piece goes first.
  uint8_t joined[3 + ShortString::kMaxLength];
  uint16_t total = 0;
  for (uint8_t i = 0; i < carried_count_; ++i) joined[total++] = static_cast<uint8_t>(carried_[i]);
  for (uint8_t i = 0; i < count; ++i) joined[total++] = static_cast<uint8_t>(data[i]);
  const uint16_t left = EscapeBytes(out_, joined, total, more);
  carried_count_ = static_cast<uint8_t>(left);
  for (uint16_t i = 0; i < left; ++i) carried_[i] = static_cast<char>(joined[total - left + i]);
}

void JsonAnswer::Line(TextView piece, bool line_end) {
  if (!in_line_) {
    if (piece.Empty() && line_end) return;
    if (any_line_) out_.WriteChar(',');
    out_.WriteChar('"');
    in_line_ = any_line_ = true;
  }
  Escape(piece.Data(), piece.Length(), !line_end);
  if (!line_end) return;
  out_.WriteChar('"');
  in_line_ = false;
}

void JsonAnswer::End(const TextView* result, const char* outcome, uint32_t ms) {
  if (in_line_) Line(TextView(), true);
  out_.Write("],\"result\":");
  if (result != nullptr) {
    WriteJsonString(out_, *result);
  } else {
    out_.Write("null");
  }
  out_.Write(",\"outcome\":\"");
  out_.Write(outcome);
  out_.Write("\",\"ms\":");
  out_.Write(FormatDecimal(static_cast<int32_t>(ms), 0));
  out_.WriteChar('}');
  out_.WriteLineEnd();
}

void WriteJsonMessage(TextStream& out, uint8_t code, const TextView pieces[5]) {
  out.WriteChar('{');
  if (code != 0) {
    out.Write("\"error\":");
    out.Write(FormatDecimal(code, 0));
    out.WriteChar(',');
  }
  out.Write("\"message\":\"");
  for (uint8_t i = 0; i < 5; ++i) {
    EscapeBytes(out, reinterpret_cast<const uint8_t*>(pieces[i].Data()), pieces[i].Length(), false);
  }
  out.Write("\"}");
  out.WriteLineEnd();
}
