#pragma once
// The machine around a sleep of the program's wait: the cards' lines are in
// the wait already; these are what the idle wait does before and after it.
#include <cstdint>

namespace platform {

// Bytes the cards have taken from their host lines so far, all together:
// the idle wait ends once more came.
uint64_t CardBytesReceived();
// Before a sleep: the cards hand their lines what they hold back for a
// batch, and the next poll reads the clock.
void MachineBeforeWait();
// After it: the clock is read again, and the machine's service runs.
void MachineAfterWait();

}  // namespace platform
