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
    // The card a register access goes to without a search: the last card
    // used, once its line is open, while no card shares a port with another
    // or with the 8259s or the CGA status (nullptr: search).
    UartCard* fastCard = nullptr;
    uint16_t fastBase = 0;
    Pic8259 master, slave;
    std::array<InterruptHandler, 256> vectors{};
    bool interruptFlag = true;
    bool inHandler = false;
    bool polling = false;
    // Set when a card's interrupt output or a controller's state changed:
    // the inputs and the cascade are then handed to the 8259s again.
    bool picDirty = true;
    // The levels last handed over (bit n: IRQ n), and whether the next
    // hand-over must give all of them (after an initialization or a change
    // of cards).
    uint16_t levels = 0;
    bool linesForced = true;
    // The master 8259 asks for an interrupt: kept after every change of the
    // controllers, so delivery costs one test when nothing is pending.
    bool picRequest = false;
    uint64_t clockNs = 0;
    // Polls left until the clock is read again (0: at the next poll).
    unsigned pollsToClock = 0;
    // Some card has a service due that does not wait for the clock.
    bool cardsUrgent = true;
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

// For the tests' machine switches: a machine as at boot, the card at a base
// (or nullptr) and the COMn whose default base it is (else 0), and the
// recomputation after cards or their IRQs changed.
void Reboot();
UartCard* CardAtBase(uint16_t base);
int DefaultComOfBase(uint16_t base);
void RewireCards();
void RewireIrqs();

}  // namespace platform::pc
