#pragma once
// A serial card's host line as the port's set-up hands it over: which COMn
// the card at a base would take its line from, and the attach that makes the
// card live. The opening (and a listen: line's wait for its caller) is done
// above the machine, so that no register access ever waits.
#include <cstdint>
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

// The card answering at base (the first whose range holds it): its COMn when
// it has a chip and no line yet; 0 when it has its line already; -1 for an
// empty slot, a card without a COMn or no card at all.
int CardLineWanted(uint16_t base);

// Gives the card answering at base its host line, unless it has one; from
// then on it moves bytes and raises interrupts.
void AttachCardLine(uint16_t base, std::unique_ptr<HostLine> line);

}  // namespace platform
