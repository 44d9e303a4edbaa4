#pragma once
// The PC's state behind the port dispatch: the cards, the 8259 pair and the
// vector table (the interrupt flag and the duties are in cpu.h). Internal to
// platform/pc, shared by the dispatch (machine.cpp), the waits
// (machine_wait.cpp), the port's line (port_line.cpp), and the steps a
// driver compiles in (port_io.h): the lone card's delivery is here for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hw/pic_8259.h"
#include "platform/pc/cpu.h"
#include "platform/pc/duties.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_card.h"

namespace platform::pc {


struct Machine {
    // In the order that decides which card answers where two ranges overlap.
    std::vector<std::unique_ptr<UartCard>> cards;
    // The cards with a host line: only they move bytes or raise an
    // interrupt, so only they are polled and asked for their level.
    std::vector<UartCard*> live;
    UartCard* loneCard = nullptr;  // the live card while it is the only one
    Pic8259 master, slave;
    std::array<InterruptHandler, 256> vectors{};
    bool polling = false;
    // The interrupt flag and the duties are pc::g_cpu and pc::g_duties
    // (cpu.h): one of each, where a driver's compiled-in accesses reach them.
    // The levels last handed over (bit n: IRQ n), and whether the next
    // hand-over must give all of them (after an initialization or a change
    // of cards).
    uint16_t levels = 0;
    bool linesForced = true;
    uint8_t modelByte = 0xFC;
    bool hasConfigTable = true;
    uint8_t model = 0xFC, submodel = 0x01, feature1 = 0x70;  // cascade, RTC, key intercept
};

// The one machine, made at its first use.
Machine& TheMachine();
// The machine as at power-on: the eight COM cards, the 8259s and the masks
// the BIOS leaves.
void Boot(Machine& m);
// After the cards, their lines, their ranges or their IRQs changed: the port
// map and the live cards anew, every level handed over again.
void CardsChanged(Machine& m);
// A card's host line was attached: the card is live from now on.
void LineAttached(Machine& m, UartCard& card);

// The master's IRQ 2 carries the second controller, not a card.
inline constexpr uint8_t kMasterWired = static_cast<uint8_t>(~(1u << uart::PIC_CASCADE_IRQ));

// What the BIOS does for an interrupt nobody hooked: acknowledge it.
void DefaultHandler(Machine& m, int irq);

// The interrupt flag or a handler's start or end changed what a platform
// call may deliver.
inline void DeliveryChanged() {
    g_duties.Take(g_cpu.interruptFlag && !g_cpu.inHandler ? duty::kAll : g_cpu.closedDuties);
}

// A handler runs with the flag clear; the return from interrupt sets it again.
[[gnu::always_inline]] inline void RunHandler(Machine& m, int irq, uint8_t vector) {
    InterruptHandler handler = m.vectors[vector];
    g_cpu.inHandler = true;
    g_cpu.interruptFlag = false;
    // The duties run when they are due as they stand: a duty the handler
    // still takes on hurried them when it was raised. (A hurry left over
    // from a duty it no longer takes on costs one run that finds nothing.)
    DeliveryChanged();
    if (handler) {
        handler();
    } else {
        DefaultHandler(m, irq);
    }
    g_cpu.interruptFlag = true;
    g_cpu.inHandler = false;
    DeliveryChanged();
}

// The lone card's output rose, and nothing else changed since the last
// hand-over, on a master input that is idle for it: the hand-over and the
// acknowledge in one step, leaving the 8259s, the card's edge and the levels
// as the two would (no request is left, so none is asked for). The input in
// service, or -1 when the general hand-over must decide.
[[gnu::always_inline]] inline int AcknowledgeLoneRise(Machine& m, UartCard& card) {
    const uint16_t bit = card.Level();
    if (!card.Rose() || (bit & kMasterWired) == 0 || (m.levels & ~bit) != 0) return -1;
    const int input = __builtin_ctz(bit);
    if (!m.master.AcknowledgeLoneRise(static_cast<uint8_t>(bit), kMasterWired)) return -1;
    card.TakeRise();
    m.levels = bit;
    g_duties.Clear(duty::kLevel | duty::kDeliver);
    return input;
}

// The lone card's output is low and did not rise since the last hand-over,
// and the master holds no request for it: the hand-over would tell the 8259
// nothing, so only the levels take note.
[[gnu::always_inline]] inline bool LoneFallWaits(Machine& m, const UartCard& card) {
    if (card.Level() != 0 || card.Rose() || (m.levels >> 8) != 0 ||
        (m.master.Irr() & static_cast<uint8_t>(m.levels)) != 0) {
        return false;
    }
    m.levels = 0;
    g_duties.Clear(duty::kLevel);
    return true;
}

// The lone card's rise on an idle master input, the commonest delivery, in
// one pass: handed over and acknowledged in one step, its handler run. After
// the handler, true when nothing is left to deliver (the handler's quietening
// of the card, the commonest end, only noted); false when the general loop
// must go on, and then also when no such rise was there (nothing changed).
// Only with the interrupt flag set outside a handler.
[[gnu::always_inline]] inline bool DeliverLoneRise(Machine& m) {
    UartCard* lone = m.loneCard;
    if (!lone || m.linesForced || !(g_duties.raised & duty::kLevel)) return false;
    const int input = AcknowledgeLoneRise(m, *lone);
    if (input < 0) return false;
    // The master's wired inputs leave out the cascade: this is a card's own.
    RunHandler(m, input, static_cast<uint8_t>(m.master.VectorBase() + input));
    const uint8_t raised = g_duties.raised;
    if (!(raised & kDeliveryDuties)) return true;
    lone = m.loneCard;
    return lone && !m.linesForced && (raised & duty::kLevel) && !(raised & duty::kDeliver) && LoneFallWaits(m, *lone);
}

uint64_t NowNs();
// After a wait the next poll reads the clock.
void ClockStale(Machine& m);
// Run once after the exit handlers: the caller gets what the cards still hold.
void FlushAtExit();

}  // namespace platform::pc
