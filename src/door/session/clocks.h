#pragma once
// The session clocks: seconds counted from readings of the BIOS day tick
// counter at exactly 18.2 ticks a second.
#include <cstdint>

// Whole seconds from the given tick reading to now, truncated toward zero.
// An interval that spans midnight (the counter restarted at 0) still counts
// forward: a negative difference gets a day of ticks added.
int32_t ElapsedSeconds(uint32_t tick);

// Seconds the caller has left: SecondsLeft less the time since the session
// started. May be 0 or negative.
int32_t TimeLeft();

// Seconds left before the 300-second inactivity limit.
int32_t IdleTimeLeft();

// Seconds until the once-a-second status refresh is due (0 or less: due).
int32_t RefreshTimeLeft();
