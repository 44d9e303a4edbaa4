// The door's heap budget: blocks come from the host's allocator but are
// counted against the 256 KB the door would have had, so the free memory it
// shows is meaningful and a runaway allocation ends as a heap overflow.
#include <cstdlib>
#include <string>

#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"

namespace platform {
namespace {

constexpr uint32_t kHeapBytes = 256 * 1024;

struct HeapState {
    uint32_t used = 0;
};
HeapState g;

[[noreturn]] void Overflow(std::size_t size) {
    RuntimeError(kRunHeapOverflow, "allocate " + std::to_string(size) + " bytes");
}

}  // namespace

void* HeapGetMem(std::size_t size) {
    if (size > kHeapBytes - g.used) Overflow(size);
    void* block = std::malloc(size ? size : 1);
    if (!block) Overflow(size);
    g.used += static_cast<uint32_t>(size);
    return block;
}

void HeapFreeMem(void* block, std::size_t size) {
    if (!block) return;
    std::free(block);
    g.used -= size < g.used ? static_cast<uint32_t>(size) : g.used;
}

uint32_t HeapMemAvail() { return kHeapBytes - g.used; }

}  // namespace platform
