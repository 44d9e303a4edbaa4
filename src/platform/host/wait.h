#pragma once
// Descriptors of other platform parts (the sysop's seat) that the idle wait
// sleeps on beside the host lines and the keyboard.
#include <poll.h>

#include <cstddef>

namespace platform {

struct IdleSource {
    // Fills at most max entries with a descriptor and the events wanted;
    // returns how many. May shorten *timeoutMillis to when the source has
    // work of its own due.
    int (*watch)(pollfd* fds, int max, int* timeoutMillis);
    // After the sleep, with the entries it filled and their results: true
    // when it queued something the door must see now (keys), which ends the
    // wait.
    bool (*serve)(const pollfd* fds, int count);
};

constexpr int kMaxIdleSourceFds = 16;

void AddIdleSource(const IdleSource* source);
void RemoveIdleSource(const IdleSource* source);

constexpr int kMaxIdleSources = 4;

// For the wait: every source's descriptors, then every source served.
struct IdleSourceSlots {
    int first[kMaxIdleSources] = {}, count[kMaxIdleSources] = {};
    int sources = 0;
};
int IdleSourcesWatch(pollfd* fds, int max, int* timeoutMillis, IdleSourceSlots* slots);
// True when a source asked for the wait to end; *readySeen counts the
// entries that had results.
bool IdleSourcesServe(const pollfd* fds, const IdleSourceSlots& slots, int* readySeen);

}  // namespace platform
