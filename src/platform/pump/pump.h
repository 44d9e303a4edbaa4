#pragma once
// The program's pump, above every other part of the platform: one turn runs
// the machine's service (the serial cards and their interrupts), the sysop's
// seat and the local screen's refresh; the idle wait sleeps on everything
// that can wake the program, the machine run before and after. The places
// that look for a key or wait for the line call these.
#include <cstdint>

namespace platform {

// One turn: the machine's service, the seat (new viewers, their keys, the
// screens they are due) and the screen's refresh.
void Pump();

// Sleeps until a card's line has input, room for output waiting or a
// hang-up, a key or a signal comes, or maxMillis have passed.
void IdleWait(uint32_t maxMillis);

// A turn of the pump, then whether a key waits; never blocks.
bool KeyPressed();
// Waits for a key, the pump turning meanwhile, and takes it: printable
// bytes as they are, extended keys as 0 then the scan code.
uint8_t ReadKey();

}  // namespace platform
