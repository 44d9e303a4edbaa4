// The pump: the machine, the seat and the screen turned together, and the
// idle wait around the program's one wait.
#include "platform/pump/pump.h"

#include <algorithm>
#include <chrono>

#include "platform/host/wait.h"
#include "platform/pc/machine.h"
#include "platform/pc/machine_wait.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "platform/seat/seat.h"

namespace platform {
namespace {

// ReadKey sleeps this long at most between looks.
constexpr uint32_t kReadKeyWaitMillis = 100;
// The longest single sleep (poll's timeout is an int of milliseconds).
constexpr int64_t kLongestSleepMillis = 1000000;

}  // namespace

void Pump() {
    MachinePoll();
    ScreenRefresh();
    SeatPoll();
}

void IdleWait(uint32_t maxMillis) {
    using Clock = std::chrono::steady_clock;
    const uint64_t before = CardBytesReceived();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxMillis);
    MachineBeforeWait();
    while (CardBytesReceived() == before) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return;
        const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const bool woken = WaitOnce(static_cast<int>(std::min(left, kLongestSleepMillis)));
        MachineAfterWait();
        // Input, room for output, a hang-up, a key or a signal; a source's
        // own traffic (the seat's viewers) ends the wait only when it
        // brought the door something.
        if (woken) return;
    }
}

bool KeyPressed() {
    Pump();
    return KeyboardHasKey();
}

uint8_t ReadKey() {
    while (!KeyPressed()) IdleWait(kReadKeyWaitMillis);
    return KeyboardTakeKey();
}

}  // namespace platform
