#pragma once
// The host line behind a serial port: opened when the program sets up the
// port, before its first register access, so that a register access never
// waits (a listening line waits for its caller here, not in the middle of a
// driver's probe).
#include <cstdint>

namespace platform {

// Opens the host line of the card that answers at base (the line its COMn
// names) and attaches it to the card, unless the card has one already. True
// when the card has a line afterwards; false for an empty slot, a card with
// no COMn, or a line that would not open (the card then answers as a card
// with nothing behind it: every read FFh).
bool OpenPortLine(uint16_t base);

}  // namespace platform
