// The idle wait's other descriptors: a short list of sources, asked for their
// descriptors before the sleep and served after it.
#include "platform/pc/idle_sources.h"

#include <array>

namespace platform {
namespace {

struct IdleSourceList {
    std::array<const IdleSource*, kMaxIdleSources> sources{};
    int count = 0;
};

IdleSourceList g;

}  // namespace

// Only the pointer is kept, so the source must stay alive until it is removed. A full list takes
// no more.
void AddIdleSource(const IdleSource* source) {
    for (int i = 0; i < g.count; ++i)
        if (g.sources[i] == source) return;
    if (g.count < kMaxIdleSources) g.sources[g.count++] = source;
}

void RemoveIdleSource(const IdleSource* source) {
    for (int i = 0; i < g.count; ++i) {
        if (g.sources[i] != source) continue;
        // Closing the gap keeps the order and leaves the first count places filled.
        for (int j = i + 1; j < g.count; ++j) g.sources[j - 1] = g.sources[j];
        --g.count;
        return;
    }
}

int IdleSourcesWatch(pollfd* fds, int max, int* timeoutMillis, IdleSourceSlots* slots) {
    int used = 0;
    slots->sources = g.count;
    for (int i = 0; i < g.count; ++i) {
        // A source gets the entries left over and the timeout as earlier ones left it. Two sources
        // filling 1 and 2 entries start at 0 and 1, and 3 is returned.
        const int n = g.sources[i]->watch(fds + used, max - used, timeoutMillis);
        slots->first[i] = used;
        slots->count[i] = n;
        used += n;
    }
    return used;
}

bool IdleSourcesServe(const pollfd* fds, const IdleSourceSlots& slots, int* readySeen) {
    bool wake = false;
    *readySeen = 0;
    for (int i = 0; i < slots.sources && i < g.count; ++i) {
        const pollfd* mine = fds + slots.first[i];
        for (int k = 0; k < slots.count[i]; ++k)
            if (mine[k].revents) ++*readySeen;
        // serve runs even with no descriptor ready, and one source's wake does not cost the later
        // ones their turn.
        if (g.sources[i]->serve(mine, slots.count[i])) wake = true;
    }
    return wake;
}

}  // namespace platform
