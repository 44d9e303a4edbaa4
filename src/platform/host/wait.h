#pragma once
// The program's one wait: every descriptor that can wake it joins as a
// source (the serial cards' host lines, the local keyboard, the signal pipe,
// the sysop's seat, a child program's terminal, the modem lines' watch). A
// sleep polls them all at once and serves each after it; before the program
// blocks anywhere else, each hands on what it holds back.
#include <poll.h>

namespace platform {

struct WaitSource {
    // Fills at most max entries with a descriptor and the events wanted;
    // returns how many. May shorten *timeoutMillis (-1: none) to when the
    // source has work of its own due.
    int (*watch)(pollfd* fds, int max, int* timeoutMillis);
    // After the sleep, with the entries it filled and their results: true
    // when it has something the program must see now (input, room for
    // output, keys, a signal), which ends the wait.
    bool (*serve)(const pollfd* fds, int count);
    // Before the program blocks outside this wait (a file lock, a file
    // opened): what the source holds back goes on, without waiting; nullptr
    // when it holds nothing back.
    void (*push)() = nullptr;
};

constexpr int kMaxWaitSources = 12;
// Room for every source's descriptors in one sleep.
constexpr int kMaxWaitFds = 64;

// A source joins once (a second join is nothing) and may leave at any time.
void JoinWait(const WaitSource* source);
void LeaveWait(const WaitSource* source);

// One sleep of at most timeoutMillis (-1: until woken) on every source's
// descriptors, then every source served. True when a source has something
// for the program, or a signal broke the sleep, or the sleep failed; false
// when the time ran out with nothing for the program.
bool WaitOnce(int timeoutMillis);

// Every source's push: what the program showed so far reaches the caller and
// the sysop before it blocks elsewhere.
void PushHeldOutput();

// The two halves of a sleep, for a look at what the sources ask for: every
// source's descriptors, then every source served (true: one asked for the
// wait to end).
struct WaitSlots {
    int first[kMaxWaitSources] = {}, count[kMaxWaitSources] = {};
    int sources = 0;
};
int WaitSourcesWatch(pollfd* fds, int max, int* timeoutMillis, WaitSlots* slots);
bool WaitSourcesServe(const pollfd* fds, const WaitSlots& slots);

}  // namespace platform
