#pragma once
// The PC's state behind the port dispatch: the cards, the 8259 pair, the
// vector table and the interrupt flag. Internal to platform/pc, shared by the
// dispatch (machine.cpp), the waits (machine_wait.cpp) and the port's line
// (port_line.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/duties.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/port_io.h"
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
    // (port_io.h): one of each, where a driver's compiled-in accesses reach
    // them.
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

uint64_t NowNs();
// After a wait the next poll reads the clock.
void ClockStale(Machine& m);
// Run once after the exit handlers: the caller gets what the cards still hold.
void FlushAtExit();

}  // namespace platform::pc
