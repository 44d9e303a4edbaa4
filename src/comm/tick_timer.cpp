// Time-outs on the BIOS day counter.
#include "comm/tick_timer.h"

#include "platform/bios/ticks.h"

namespace {

struct TickTimerState {
    // The day counter: one consistent 32-bit reading per call.
    uint32_t (*dayCounter)() = platform::BiosDayTicks;
};
TickTimerState g;

int32_t Now() { return static_cast<int32_t>(g.dayCounter()); }

}  // namespace

void TickTimerInit() { g = TickTimerState{}; }

void TimerStart(TickTimer& T, int32_t Ticks) {
    if (Ticks > TicksPerDay) Ticks = TicksPerDay;
    T.Start = Now();
    T.End = T.Start + Ticks;
}

bool TimerExpired(TickTimer T) {
    const int32_t now = Now();
    if (now > T.End) return true;
    if (now >= T.Start) return false;
    // The counter went back: midnight has passed since the start.
    return now + TicksPerDay > T.End;
}
