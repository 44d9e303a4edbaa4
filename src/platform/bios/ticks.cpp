// The BIOS day counter from the host's local clock. The PC's timer chip runs
// at 1193182 Hz and interrupts every 65536 counts; the counter restarts at
// midnight, after 1573040 ticks.
#include "platform/bios/ticks.h"

#include <time.h>

#include <cmath>

#include "platform/pc/machine.h"

namespace platform {
namespace {

constexpr time_t kSecondsPerDay = 86400;
constexpr time_t kSecondsPerMinute = 60;

struct TickState {
    // The local clock's offset from UTC, taken from the time zone once a
    // minute: the key routine reads the counter several times a poll, and a
    // time-zone conversion costs more than all the rest of a reading. Offsets
    // change at whole minutes, so the cache is never stale.
    time_t offsetFrom = 1, offsetUntil = 0;
    long offset = 0;
};
TickState g;

uint32_t HostDayTicks() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < g.offsetFrom || now.tv_sec >= g.offsetUntil) {
        struct tm local {};
        localtime_r(&now.tv_sec, &local);
        g.offset = local.tm_gmtoff;
        g.offsetFrom = now.tv_sec - now.tv_sec % kSecondsPerMinute;
        g.offsetUntil = g.offsetFrom + kSecondsPerMinute;
    }
    time_t secondOfDay = (now.tv_sec + g.offset) % kSecondsPerDay;
    if (secondOfDay < 0) secondOfDay += kSecondsPerDay;
    return TicksForSecondOfDay(static_cast<double>(secondOfDay) + static_cast<double>(now.tv_nsec) / 1e9);
}

}  // namespace

uint32_t BiosDayTicks() {
    MachinePoll();
    return HostDayTicks();
}

uint32_t TicksForSecondOfDay(double seconds) {
    if (!(seconds > 0)) return 0;
    // Whole seconds times the rate are exact in a double, so the floor is too.
    double ticks = std::floor(seconds * 1193182.0 / 65536.0);
    if (ticks >= kTicksPerDay) return kTicksPerDay - 1;  // the last moments of the day
    return static_cast<uint32_t>(ticks);
}

}  // namespace platform
