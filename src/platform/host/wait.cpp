// The wait's sources: a short list, asked for their descriptors before the
// sleep and served after it.
#include "platform/host/wait.h"

#include <array>
#include <cerrno>

namespace platform {
namespace {

struct WaitList {
    std::array<const WaitSource*, kMaxWaitSources> sources{};
    int count = 0;
};

// Sources join from static initializers too: nothing to construct first.
constinit WaitList g;

// The source at a place below g.count.
const WaitSource*& Source(int i) { return g.sources[static_cast<std::size_t>(i)]; }

}  // namespace

void JoinWait(const WaitSource* source) {
    for (int i = 0; i < g.count; ++i)
        if (Source(i) == source) return;
    if (g.count < kMaxWaitSources) Source(g.count++) = source;
}

void LeaveWait(const WaitSource* source) {
    for (int i = 0; i < g.count; ++i) {
        if (Source(i) != source) continue;
        for (int j = i + 1; j < g.count; ++j) Source(j - 1) = Source(j);
        --g.count;
        return;
    }
}

int WaitSourcesWatch(pollfd* fds, int max, int* timeoutMillis, WaitSlots* slots) {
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

bool WaitSourcesServe(const pollfd* fds, const WaitSlots& slots) {
    bool wake = false;
    // A source that left while the sleep ran is not served; the others keep
    // their places only as long as nothing before them left.
    for (int i = 0; i < slots.sources && i < g.count; ++i)
        if (Source(i)->serve(fds + slots.first[i], slots.count[i])) wake = true;
    return wake;
}

bool WaitOnce(int timeoutMillis) {
    std::array<pollfd, kMaxWaitFds> fds;
    WaitSlots slots;
    int timeout = timeoutMillis;
    const int n = WaitSourcesWatch(fds.data(), kMaxWaitFds, &timeout, &slots);
    const int ready = poll(fds.data(), static_cast<nfds_t>(n), timeout);
    if (ready < 0 && errno != EINTR) return true;
    const bool wake = WaitSourcesServe(fds.data(), slots);
    return ready < 0 || wake;
}

void PushHeldOutput() {
    for (int i = 0; i < g.count; ++i)
        if (Source(i)->push) Source(i)->push();
}

}  // namespace platform
