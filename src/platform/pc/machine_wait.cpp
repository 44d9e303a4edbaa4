// Waiting without burning the processor: the idle wait sleeps on the host
// lines' descriptors (and the keyboard's) until something happens, the flush
// gives slow lines the time to take what the cards hold (at the end and before
// a child program), and a child program learns which lines the cards hold.
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/host/wait.h"
#include "platform/pc/machine.h"
#include "platform/pc/machine_internal.h"

namespace platform {

using pc::ClockStale;
using pc::kMaxPollFds;
using pc::Machine;
using pc::NowNs;

namespace {
// Kept apart from the machine: it lives as long as the program's signal
// handlers, across machine resets.
int g_signalFd = -1;
}  // namespace

void SetIdleExtraFd(int fd) { pc::TheMachine().extraFd = fd; }
void SetIdleSignalFd(int fd) { g_signalFd = fd; }

void IdleWait(uint32_t maxMillis) {
    Machine& m = pc::TheMachine();
    auto received = [&m] {
        uint64_t total = 0;
        for (auto& card : m.cards) total += card->BytesReceived();
        return total;
    };
    uint64_t before = received();
    uint64_t deadline = NowNs() + static_cast<uint64_t>(maxMillis) * 1000000u;
    // Output held back for a batch goes now: nothing else is coming for a while.
    ClockStale(m);
    MachinePushOutput();
    while (received() == before) {
        std::array<pollfd, kMaxPollFds> fds;
        std::array<UartCard*, kMaxPollFds> owners;
        std::size_t nfds = 0, nowners = 0;
        bool unwatchable = false;  // a line with no descriptor (the test line)
        for (auto& card : m.cards) {
            if (!card->HasLine()) continue;
            int inFd = card->PollFd();
            int outFd = card->PollWriteFd();
            if (inFd < 0) {
                unwatchable = true;
                continue;
            }
            short inEvents = card->WantsInput() ? POLLIN : 0;
            short outEvents = card->WantsOutput() ? POLLOUT : 0;
            if (outFd == inFd) {
                inEvents |= outEvents;
                outEvents = 0;
            }
            if (inEvents && nfds < kMaxPollFds - 2) {
                fds[nfds++] = {inFd, inEvents, 0};
                owners[nowners++] = card.get();
            }
            if (outEvents && outFd >= 0 && nfds < kMaxPollFds - 2) {
                fds[nfds++] = {outFd, outEvents, 0};
                owners[nowners++] = card.get();
            }
        }
        if (m.extraFd >= 0) fds[nfds++] = {m.extraFd, POLLIN, 0};
        if (g_signalFd >= 0) fds[nfds++] = {g_signalFd, POLLIN, 0};
        uint64_t now = NowNs();
        if (now >= deadline) return;
        uint64_t leftMs = (deadline - now + 999999) / 1000000;
        int timeout = static_cast<int>(leftMs > 1000000 ? 1000000 : leftMs);
        // A line without a descriptor (the test line) cannot wake a sleep:
        // one look, and the caller, who loops on its own clock, looks again.
        if (unwatchable) timeout = 0;
        IdleSourceSlots slots;
        const std::size_t sourceFds = nfds;
        const int watched =
            IdleSourcesWatch(fds.data() + sourceFds, static_cast<int>(kMaxPollFds - nfds), &timeout, &slots);
        nfds += static_cast<std::size_t>(watched);  // a count, never negative
        int ready = poll(fds.data(), nfds, timeout);
        if (ready < 0 && errno != EINTR) return;
        for (std::size_t i = 0; i < nowners; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) owners[i]->InputReady();
            if (fds[i].revents & POLLOUT) owners[i]->FlushSoon();
        }
        int sourcesReady = 0;
        const bool sourcesWake = IdleSourcesServe(fds.data() + sourceFds, slots, &sourcesReady);
        ClockStale(m);
        MachinePoll();
        // Input, room for output, a hang-up or a signal; a source's own
        // traffic ends the wait only when it brought the door something.
        if (ready < 0 || ready > sourcesReady || sourcesWake || unwatchable) return;
    }
}

void MachinePushOutput() {
    Machine& m = pc::TheMachine();
    for (auto& card : m.cards) card->FlushSoon();
    MachinePoll();
}

std::vector<CardLineForChild> CardLinesForChild() {
    std::vector<CardLineForChild> lines;
    for (auto& card : pc::TheMachine().cards) {
        const HostLine* line = card->Line();
        if (line && !line->ForChild().setting.empty()) lines.push_back({card->ComNumber(), line->ForChild()});
    }
    return lines;
}

bool CardLineWindow(uint16_t base, uint16_t* cols, uint16_t* rows) {
    for (auto& card : pc::TheMachine().cards) {
        if (card->Base() != base) continue;
        HostLine* line = card->Line();
        return line != nullptr && line->CallerWindow(*cols, *rows);
    }
    return false;
}

void MachineFlushLines(uint32_t maxMillis) {
    Machine& m = pc::TheMachine();
    uint64_t deadline = NowNs() + static_cast<uint64_t>(maxMillis) * 1000000u;
    for (;;) {
        std::array<pollfd, kMaxPollFds> fds;
        std::size_t nfds = 0;
        bool pending = false;
        for (auto& card : m.cards) {
            if (!card->WantsOutput()) continue;
            pending = true;
            card->FlushSoon();
            int fd = card->PollWriteFd();
            if (fd < 0) fd = card->PollFd();
            if (fd >= 0 && nfds < kMaxPollFds) fds[nfds++] = {fd, POLLOUT, 0};
        }
        if (!pending) return;
        uint64_t now = NowNs();
        if (now >= deadline) return;
        int timeout = static_cast<int>((deadline - now) / 1000000u) + 1;
        if (nfds == 0 || timeout > 10) timeout = nfds == 0 ? 1 : 10;
        poll(fds.data(), nfds, timeout);
        for (auto& card : m.cards) card->Poll(NowNs());
    }
}

void MachineSettleLinesForChild(uint32_t maxMillis) {
    const uint64_t deadline = NowNs() + static_cast<uint64_t>(maxMillis) * 1000000u;
    for (auto& card : pc::TheMachine().cards) {
        HostLine* line = card->Line();
        const uint64_t now = NowNs();
        if (line && now < deadline) line->SettleForChild(static_cast<uint32_t>((deadline - now) / 1000000u));
    }
}


}  // namespace platform
