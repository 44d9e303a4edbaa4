// The budget is a count of what is in use: freeing a block as if it were the
// whole heap brings the count back to nothing.
#include "support/heap_testing.h"

#include <cstddef>

#include "platform/dos/runtime_error.h"

namespace platform {
namespace {

constexpr std::size_t kWholeHeap = 256 * 1024;

}  // namespace

void HeapReset() { HeapFreeMem(HeapGetMem(0), kWholeHeap); }

}  // namespace platform
