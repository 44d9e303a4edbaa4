// The BIOS day counter from the host's local clock. The PC's timer chip runs
// at 1193182 Hz and interrupts every 65536 counts; the counter restarts at
// midnight, after 1573040 ticks.
#include "platform/bios/ticks.h"

#include <time.h>

#include <cmath>

#include "platform/pc/machine.h"

namespace platform {
namespace {

struct TickState {
    TickSource source = nullptr;
};
TickState g;

uint32_t HostDayTicks() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
    return TicksForSecondOfDay(seconds);
}

}  // namespace

uint32_t BiosDayTicks() {
    MachinePoll();
    return g.source ? g.source() : HostDayTicks();
}

void SetTickSource(TickSource source) { g.source = source; }

uint32_t TicksForSecondOfDay(double seconds) {
    if (!(seconds > 0)) return 0;
    // Whole seconds times the rate are exact in a double, so the floor is too.
    double ticks = std::floor(seconds * 1193182.0 / 65536.0);
    if (ticks >= kTicksPerDay) return kTicksPerDay - 1;  // the last moments of the day
    return static_cast<uint32_t>(ticks);
}

}  // namespace platform
