// File and device handles through the DOS handle functions.
#include "support/platform/dos/dos_call.h"
#include "support/platform/platform.h"

namespace platform {

namespace {
constexpr uint16_t kCreate = 0x3C00;
constexpr uint16_t kOpen = 0x3D00;
constexpr uint16_t kClose = 0x3E00;
constexpr uint16_t kRead = 0x3F00;
constexpr uint16_t kWrite = 0x4000;
constexpr uint16_t kDelete = 0x4100;
constexpr uint16_t kSeek = 0x4200;
constexpr uint16_t kDeviceInfo = 0x4400;
constexpr uint16_t kRename = 0x5600;
constexpr uint16_t kGetAttributes = 0x4300;
constexpr uint16_t kCreateNew = 0x5B00;
constexpr uint16_t kIsDevice = 0x0080;

// File attributes (CX of functions 43h and 5Bh).
constexpr uint16_t kReadOnly = 0x01;
constexpr uint16_t kHidden = 0x02;
constexpr uint16_t kSystem = 0x04;
// Error code of create-new: the name is taken.
constexpr uint16_t kFileExists = 0x50;

// The scratch file's name beside its file; its last character counts on
// when a name is taken (a scratch file left behind by a machine that went
// off mid-save).
constexpr const char kScratchName[] = "TELPROBE.$$$";
constexpr const char kScratchEndings[] = "$0123456789";

// DOS takes names as NUL-terminated text in our segment.
struct DosName {
  explicit DosName(const ShortString& name) { name.CopyToCString(text, sizeof text); }
  uint16_t Offset() const { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text)); }
  char text[ShortString::kMaxLength + 1];
};

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

dos::Registers HandleCall(uint16_t function, Handle handle) {
  dos::Registers r = dos::Call(function);
  r.bx = static_cast<uint16_t>(handle);
  return r;
}

// Read and write share everything but the function.
int32_t Transfer(uint16_t function, Handle handle, const void* buffer, uint16_t count) {
  dos::Registers r = HandleCall(function, handle);
  r.cx = count;
  r.dx = Offset(buffer);
  if (!dos::Run(r)) return -1;
  return r.ax;
}
}  // namespace

Handle OpenFile(const ShortString& name, Access access) {
  DosName dos_name(name);
  dos::Registers r = dos::Call(static_cast<uint16_t>(kOpen | static_cast<uint8_t>(access)));
  r.dx = dos_name.Offset();
  return dos::Run(r) ? static_cast<Handle>(r.ax) : kNoHandle;
}

Handle CreateFile(const ShortString& name) {
  DosName dos_name(name);
  dos::Registers r = dos::Call(kCreate);
  r.cx = 0;  // normal attributes
  r.dx = dos_name.Offset();
  return dos::Run(r) ? static_cast<Handle>(r.ax) : kNoHandle;
}

int32_t ReadFile(Handle handle, void* buffer, uint16_t count) { return Transfer(kRead, handle, buffer, count); }

int32_t WriteFile(Handle handle, const void* buffer, uint16_t count) {
  // A write of 0 bytes would cut the file at its position.
  if (count == 0) return 0;
  return Transfer(kWrite, handle, buffer, count);
}

int32_t SeekFile(Handle handle, int32_t offset, SeekFrom from) {
  dos::Registers r = HandleCall(static_cast<uint16_t>(kSeek | static_cast<uint8_t>(from)), handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  if (!dos::Run(r)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(r.dx) << 16 | r.ax);
}

bool TruncateFile(Handle handle) {
  dos::Registers r = HandleCall(kWrite, handle);
  r.cx = 0;
  return dos::Run(r);
}

bool CloseFile(Handle handle) {
  dos::Registers r = HandleCall(kClose, handle);
  return dos::Run(r);
}

bool IsDevice(Handle handle) {
  dos::Registers r = HandleCall(kDeviceInfo, handle);
  return dos::Run(r) && (r.dx & kIsDevice) != 0;
}

bool FileExists(const ShortString& name) {
  DosName dos_name(name);
  dos::Registers r = dos::Call(kGetAttributes);
  r.dx = dos_name.Offset();
  return dos::Run(r);
}

Handle CreateScratchFile(const ShortString& target, ShortString& scratch) {
  DosName dos_target(target);
  dos::Registers r = dos::Call(kGetAttributes);
  r.dx = dos_target.Offset();
  uint16_t attributes = 0;
  if (dos::Run(r)) {
    // A file that may not be emptied is not replaced either: the read-only
    // attribute, or whatever else refuses writing (a network drive's
    // rights, DOSBox's host permissions), which only opening it tells.
    if ((r.cx & kReadOnly) != 0) return kNoHandle;
    attributes = static_cast<uint16_t>(r.cx & (kHidden | kSystem));
    const Handle existing = OpenFile(target, Access::kWrite);
    if (existing == kNoHandle) return kNoHandle;
    CloseFile(existing);
  }
  uint8_t keep = target.Length();
  while (keep > 0 && target[keep - 1] != '\\' && target[keep - 1] != ':') --keep;
  ShortString name = target;
  name.SetLength(keep);
  name.Append(kScratchName);
  for (const char* ending = kScratchEndings; *ending != '\0'; ++ending) {
    name.SetLength(static_cast<uint8_t>(name.Length() - 1));
    name.Append(*ending);
    DosName dos_name(name);
    r = dos::Call(kCreateNew);
    r.cx = attributes;
    r.dx = dos_name.Offset();
    if (dos::Run(r)) {
      scratch = name;
      return static_cast<Handle>(r.ax);
    }
    if (r.ax != kFileExists) return kNoHandle;
  }
  return kNoHandle;
}

bool ReplaceFile(const ShortString& source, const ShortString& target) {
  // DOS renames only onto a name that is free.
  DeleteFile(target);
  DosName from(source);
  DosName to(target);
  dos::Registers r = dos::Call(kRename);
  r.dx = from.Offset();
  r.di = to.Offset();
  return dos::Run(r);
}

bool DeleteFile(const ShortString& name) {
  DosName dos_name(name);
  dos::Registers r = dos::Call(kDelete);
  r.dx = dos_name.Offset();
  return dos::Run(r);
}

// DOS has no append mode, and its texts may end at a 1Ah mark.
bool AppendCutsEndOfFileMark() { return true; }
Handle OpenAppendFile(const ShortString&) { return kNoHandle; }

// DOS messages stand alone.
void ReportFileFailure(const ShortString&) {}

}  // namespace platform
