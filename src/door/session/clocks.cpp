#include "door/session/clocks.h"

#include <cstdint>

#include "door/session/session_state.h"
#include "platform/bios/ticks.h"

namespace {

constexpr double kTicksPerSecond = 18.2;
constexpr int32_t kIdleLimitSeconds = 300;

}  // namespace

int32_t ElapsedSeconds(uint32_t tick) {
    int64_t diff = static_cast<int32_t>(platform::BiosDayTicks() - tick);
    // The counter went back to 0 at midnight since the reading was taken.
    if (diff < 0) diff += platform::kTicksPerDay;
    return static_cast<int32_t>(static_cast<double>(diff) / kTicksPerSecond);
}

int32_t TimeLeft() {
    // Any 32-bit value may stand in a caller's record: saturate rather than
    // wrap round to a huge time left.
    int64_t left = int64_t{Session.DoorInfo.SecondsLeft()} - ElapsedSeconds(Session.SessionStartTick);
    if (left < INT32_MIN) left = INT32_MIN;
    return static_cast<int32_t>(left);
}

int32_t IdleTimeLeft() { return kIdleLimitSeconds - ElapsedSeconds(Session.LastKeyTick); }

int32_t RefreshTimeLeft() { return 1 - ElapsedSeconds(Session.StatusRefreshTick); }
