#pragma once
// The PC's state behind the port dispatch: the cards, the 8259 pair, the
// vector table and the interrupt flag. Internal to platform/pc, shared by the
// dispatch (machine.cpp) and the waits (machine_wait.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/idle_sources.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_card.h"

namespace platform::pc {

// Room for the idle wait's descriptors: two per card, the keyboard, the
// signal pipe and the other sources.
constexpr std::size_t kMaxPollFds = 2 * 16 + 2 + kMaxIdleSourceFds;

struct Machine {
    std::vector<std::unique_ptr<UartCard>> cards;
    // The cards that have opened their host line: only they move bytes or
    // raise an interrupt, so only they are polled and asked for their level.
    std::vector<UartCard*> live;
    // The card the last register access went to, while no two cards' ranges
    // overlap (else the first card in order answers, found by a search).
    UartCard* lastCard = nullptr;
    bool cardsOverlap = false;
    Pic8259 master, slave;
    std::array<InterruptHandler, 256> vectors{};
    bool interruptFlag = true;
    bool inHandler = false;
    bool polling = false;
    // Set when a card's interrupt output or a controller's state changed:
    // the inputs and the cascade are then handed to the 8259s again.
    bool picDirty = true;
    uint64_t clockNs = 0;
    unsigned pollsSinceClock = 0;
    int extraFd = -1;
    uint8_t modelByte = 0xFC;
    bool hasConfigTable = true;
    uint8_t model = 0xFC, submodel = 0x01, feature1 = 0x70;  // cascade, RTC, key intercept
};

// The one machine, made at its first use.
Machine& TheMachine();

uint64_t NowNs();
// After a wait the next poll reads the clock.
void ClockStale(Machine& m);
// Run once after the exit handlers: the caller gets what the cards still hold.
void FlushAtExit();

}  // namespace platform::pc
