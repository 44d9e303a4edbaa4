// Waiting without burning the processor: the cards' host lines have their
// place in the program's wait, the flush gives slow lines the time to take
// what the cards hold (at the end and before a child program), and a child
// program learns which lines the cards hold.
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/host/wait.h"
#include "platform/pc/machine.h"
#include "platform/pc/machine_internal.h"
#include "platform/pc/machine_wait.h"

namespace platform {

using pc::ClockStale;
using pc::Machine;
using pc::NowNs;

namespace {

// Two descriptors a card at most, for sixteen cards.
constexpr std::size_t kMaxPollFds = 2 * 16;

// The cards' part of the wait: the descriptors of their host lines, for
// input and (while output waits) for room. A line without a descriptor (the
// test line) cannot wake a sleep: the sleep is one look, and the caller, who
// loops on its own clock, looks again.
struct CardWait {
    std::array<UartCard*, kMaxPollFds> owners{};
    int watched = 0;
    bool unwatchable = false;
};

CardWait g;

int WatchCards(pollfd* fds, int max, int* timeoutMillis) {
    g.watched = 0;
    g.unwatchable = false;
    for (auto& card : pc::TheMachine().cards) {
        if (!card->HasLine()) continue;
        int inFd = card->PollFd();
        int outFd = card->PollWriteFd();
        if (inFd < 0) {
            g.unwatchable = true;
            continue;
        }
        short inEvents = card->WantsInput() ? POLLIN : 0;
        short outEvents = card->WantsOutput() ? POLLOUT : 0;
        if (outFd == inFd) {
            inEvents |= outEvents;
            outEvents = 0;
        }
        if (inEvents && g.watched < max) {
            fds[g.watched] = {inFd, inEvents, 0};
            g.owners[static_cast<std::size_t>(g.watched++)] = card.get();
        }
        if (outEvents && outFd >= 0 && g.watched < max) {
            fds[g.watched] = {outFd, outEvents, 0};
            g.owners[static_cast<std::size_t>(g.watched++)] = card.get();
        }
    }
    if (g.unwatchable) *timeoutMillis = 0;
    return g.watched;
}

// Input, room for output or a hang-up on a card's line ends the wait.
bool ServeCards(const pollfd* fds, int count) {
    bool any = false;
    for (int i = 0; i < count && i < g.watched; ++i) {
        UartCard* owner = g.owners[static_cast<std::size_t>(i)];
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) owner->InputReady();
        if (fds[i].revents & POLLOUT) owner->FlushSoon();
        if (fds[i].revents) any = true;
    }
    return any || g.unwatchable;
}

constexpr WaitSource kCardsSource{WatchCards, ServeCards, MachinePushOutput};

// The cards are in the wait from the start: a card gets its line whenever a
// port is set up.
const bool g_cardsWait = (JoinWait(&kCardsSource), true);

}  // namespace

uint64_t CardBytesReceived() {
    uint64_t total = 0;
    for (auto& card : pc::TheMachine().cards) total += card->BytesReceived();
    return total;
}

void MachineBeforeWait() {
    // Output held back for a batch goes now: nothing else is coming for a while.
    ClockStale(pc::TheMachine());
    MachinePushOutput();
}

void MachineAfterWait() {
    ClockStale(pc::TheMachine());
    MachinePoll();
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
