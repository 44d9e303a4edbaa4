// The self-pipe of the signal handlers: a signal that came just before a
// wait began still ends the wait at once, and the handlers only record.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "support/machine_control.h"

namespace {

using Clock = std::chrono::steady_clock;

// In a child of its own: the handlers stay out of the other tests.
TEST(SignalWakeDeathTest, ASignalBeforeTheIdleWaitEndsItAtOnce) {
    EXPECT_EXIT(
        {
            platform::MachineReset();
            platform::InstallLineSignals();
            raise(SIGTERM);  // recorded, not acted on
            if (!platform::TerminateRequested()) std::exit(3);
            const auto start = Clock::now();
            platform::IdleWait(5000);
            std::exit(Clock::now() - start < std::chrono::seconds(2) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalWakeDeathTest, ClearedSignalsLetTheWaitSleepAgain) {
    EXPECT_EXIT(
        {
            platform::MachineReset();
            platform::InstallLineSignals();
            raise(SIGHUP);
            if (!platform::HangupSignalled()) std::exit(3);
            platform::ClearLineSignals();
            const auto start = Clock::now();
            platform::IdleWait(300);
            std::exit(Clock::now() - start >= std::chrono::milliseconds(250) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
