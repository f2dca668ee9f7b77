// The run-time library's start-up, error texts and allocation-failure answer.
#include "support/runtime.h"

#include "support/platform/platform.h"
#include "support/text_stream.h"

namespace runtime {

namespace {
// The HeapError answer that asks the allocator for a null result.
constexpr int kReturnNull = 1;
}  // namespace

const char* RunTimeErrorText(uint16_t code) {
  switch (code) {
    case kReadError:
      return "disk read error";
    case kWriteError:
      return "disk write error";
    case kFileNotOpen:
      return "file not open";
    case kFileNotOpenForThat:
      return "file not open for this operation";
    case kHeapOverflow:
      return "out of memory";
    case kAbstractCall:
      return "pure virtual function called";
    default:
      return nullptr;
  }
}

void* AllocationFailed(uint16_t size) {
  if (platform::HeapError != nullptr && platform::HeapError(size) == kReturnNull) return nullptr;
  platform::RunTimeError(kHeapOverflow);
}

}  // namespace runtime

void RuntimeStartup() { Output.OpenOnHandle(platform::kStdOutHandle); }
