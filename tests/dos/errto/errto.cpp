// ERRTO FILE PROGRAM [ARGUMENTS]: runs PROGRAM with its handle 2 moved onto
// FILE (created empty) and ends with PROGRAM's exit code, so a batch file
// can capture what a program writes to handle 2, which the DOSBox shell
// cannot redirect.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

extern "C" __attribute__((regparm(2))) int32_t ExecProgram(const char* name, const void* block);

namespace {

constexpr uint16_t kResizeBlock = 0x4A00;
constexpr uint16_t kDuplicate = 0x4500;
constexpr uint16_t kForceDuplicate = 0x4600;
constexpr uint16_t kChildExitCode = 0x4D00;
constexpr uint16_t kSegmentParagraphs = 0x1000;
constexpr uint16_t kFcb1 = 0x5C;
constexpr uint16_t kFcb2 = 0x6C;
constexpr uint8_t kUsageError = 250;
constexpr uint8_t kExecFailed = 251;

struct ExecBlock {
  uint16_t environment;  // 0: a copy of ours
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
} __attribute__((packed));

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The next blank-separated word of tail from at; at moves past it.
ShortString Word(const ShortString& tail, uint8_t& at) {
  while (at < tail.Length() && tail[at] == ' ') ++at;
  ShortString word;
  while (at < tail.Length() && tail[at] != ' ') word.Append(tail[at++]);
  return word;
}

void ForceDuplicate(platform::Handle from, platform::Handle onto) {
  dos::Registers r = dos::Call(kForceDuplicate);
  r.bx = static_cast<uint16_t>(from);
  r.cx = static_cast<uint16_t>(onto);
  dos::Run(r);
}

void Fail(const char* text, uint8_t code) {
  ShortString line(text);
  platform::WriteFile(platform::kStdOutHandle, line.Data(), line.Length());
  platform::Terminate(code);
}

}  // namespace

void ProgramMain() {
  ShortString tail;
  platform::CommandTail(tail);
  uint8_t at = 0;
  ShortString file = Word(tail, at);
  ShortString program = Word(tail, at);
  if (file.Empty() || program.Empty()) Fail("usage: ERRTO FILE PROGRAM [ARGUMENTS]\r\n", kUsageError);

  // A COM program owns all memory; the child needs some of it.
  dos::Registers resize = dos::Call(kResizeBlock);
  resize.bx = kSegmentParagraphs;
  dos::Run(resize);

  // The child's tail: length, text (its leading blank kept), CR.
  char child_tail[128];
  uint8_t length = 0;
  while (at < tail.Length() && length < 126) child_tail[1 + length++] = tail[at++];
  child_tail[0] = static_cast<char>(length);
  child_tail[1 + length] = '\r';

  char name[80];
  program.CopyToCString(name, sizeof name);
  uint16_t segment = dos::OwnSegment();
  ExecBlock block = {0, Offset(child_tail), segment, kFcb1, segment, kFcb2, segment};

  platform::Handle target = platform::CreateFile(file);
  if (target == platform::kNoHandle) Fail("ERRTO: cannot create the file\r\n", kUsageError);
  dos::Registers dup = dos::Call(kDuplicate);
  dup.bx = platform::kStdErrHandle;
  dos::Run(dup);
  platform::Handle saved = static_cast<platform::Handle>(dup.ax);
  ForceDuplicate(target, platform::kStdErrHandle);
  platform::CloseFile(target);

  int32_t started = ExecProgram(name, &block);

  ForceDuplicate(saved, platform::kStdErrHandle);
  platform::CloseFile(saved);
  if (started != 0) Fail("ERRTO: cannot run the program\r\n", kExecFailed);
  dos::Registers code = dos::Call(kChildExitCode);
  dos::Run(code);
  platform::Terminate(static_cast<uint8_t>(code.ax));
}
