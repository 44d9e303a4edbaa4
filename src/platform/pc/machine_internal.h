#pragma once
// The PC's state behind the port dispatch: the cards, the 8259 pair, the
// vector table and the interrupt flag. Internal to platform/pc, shared by the
// dispatch (machine.cpp) and the waits (machine_wait.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_card.h"

namespace platform::pc {

// Above every port: no port is within PORT_COUNT of it.
inline constexpr uint32_t kNoFastBase = 0x10000;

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
    // used, once its line is open, while it is the only live card and no
    // card shares a port with another or with the 8259s or the CGA status
    // (nullptr: search). Its base is kNoFastBase while there is none, so
    // the test is one comparison.
    UartCard* fastCard = nullptr;
    uint32_t fastBase = kNoFastBase;
    Pic8259 master, slave;
    std::array<InterruptHandler, 256> vectors{};
    bool interruptFlag = true;
    bool inHandler = false;
    bool polling = false;
    // What a platform call has to do besides its access: the cards' (hand
    // their levels to the 8259s, serve them) and delivery (kept after every
    // change of the controllers, so it costs nothing when nothing is
    // pending). The machine takes on all of them while the interrupt flag
    // is set outside a handler, else all but delivery and, with one card
    // live, the hand-over of its level (the card keeps its rising edge for
    // the 8259 until then; cards sharing an IRQ need every change handed
    // over in order).
    Duties duties;
    bool levelsInOrder = false;  // more than one card live
    UartCard* loneCard = nullptr;  // the live card while it is the only one
    uint8_t closedDuties = duty::kService;  // taken on while delivery waits
    // The levels last handed over (bit n: IRQ n), and whether the next
    // hand-over must give all of them (after an initialization or a change
    // of cards).
    uint16_t levels = 0;
    bool linesForced = true;
    // One card's lone rise on an idle master input is acknowledged without
    // the hand-over (the tests switch it off to compare with the general way).
    bool directAcknowledge = true;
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
// A card's model changed (its registers may answer otherwise).
void CardRetuned();
void RewireIrqs();

}  // namespace platform::pc
