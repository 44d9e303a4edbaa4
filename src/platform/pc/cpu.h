#pragma once
// The processor's interrupt flag and the machine's duties: one of each, at
// fixed addresses, where a driver's compiled-in accesses reach them.
#include <cstdint>

#include "platform/pc/duties.h"

namespace platform::pc {

// The processor's interrupt flag, and whether a handler runs (its flag is
// clear until its return).
struct Cpu {
    bool interruptFlag = true;
    bool inHandler = false;
    // What the machine takes on while delivery waits (see Duties): all but
    // delivery, and with at most one card live also not the hand-over of its
    // level (the card keeps its rising edge for the 8259 until then; cards
    // that may share an IRQ need every change handed over in order).
    uint8_t closedDuties = duty::kService;
};
extern constinit Cpu g_cpu;
// What a platform call has to do besides its access: serve the cards, hand
// their levels to the 8259s, deliver. All of them while the interrupt flag
// is set outside a handler, else Cpu::closedDuties.
extern constinit Duties g_duties;
inline constexpr uint8_t kDeliveryDuties = duty::kLevel | duty::kDeliver;

}  // namespace platform::pc
