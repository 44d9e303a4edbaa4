#pragma once
// Time-outs counted in ticks of the BIOS day counter (about 18.2 a second),
// with the counter's restart at midnight taken into account.
#include <cstdint>

inline constexpr int32_t TicksPerDay = 1573040;
// One tick in whole milliseconds (65536 / 1193182 s), rounded up: what a
// wait sleeps at most before it looks at its timer again.
inline constexpr uint32_t TickMillis = 55;

struct TickTimer {
    int32_t Start;  // the day counter when the timer was started
    int32_t End;    // Start plus the time-out; may lie past TicksPerDay
};

// Starts T for Ticks ticks; more than a day counts as one day, zero and
// negative values are used as they are (a negative one has run out at once).
void TimerStart(TickTimer& T, int32_t Ticks);
// True once T has run out: the counter has passed End, also across midnight.
bool TimerExpired(TickTimer T);

// Start-up: takes the day counter as the timer's clock.
void TickTimerInit();
