// The idle wait's other descriptors: a short list of sources, asked for their
// descriptors before the sleep and served after it.
#include "platform/host/wait.h"

#include <array>

namespace platform {
namespace {

struct IdleSourceList {
    std::array<const IdleSource*, kMaxIdleSources> sources{};
    int count = 0;
};

IdleSourceList g;

// The source at a place below g.count.
const IdleSource*& Source(int i) { return g.sources[static_cast<std::size_t>(i)]; }

}  // namespace

void AddIdleSource(const IdleSource* source) {
    for (int i = 0; i < g.count; ++i)
        if (Source(i) == source) return;
    if (g.count < kMaxIdleSources) Source(g.count++) = source;
}

void RemoveIdleSource(const IdleSource* source) {
    for (int i = 0; i < g.count; ++i) {
        if (Source(i) != source) continue;
        for (int j = i + 1; j < g.count; ++j) Source(j - 1) = Source(j);
        --g.count;
        return;
    }
}

int IdleSourcesWatch(pollfd* fds, int max, int* timeoutMillis, IdleSourceSlots* slots) {
    int used = 0;
    slots->sources = g.count;
    for (int i = 0; i < g.count; ++i) {
        const int n = Source(i)->watch(fds + used, max - used, timeoutMillis);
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
        if (Source(i)->serve(mine, slots.count[i])) wake = true;
    }
    return wake;
}

}  // namespace platform
