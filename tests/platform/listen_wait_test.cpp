// The listen: wait for a telnet caller ends without one when the sysop
// presses Alt-H or Esc at the local keyboard, or a hang-up or terminate
// signal comes; the port then cannot be opened.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pump/caller_wait.h"
#include "platform/screen/keyboard.h"
#include "support/free_port.h"
#include "support/keyboard_testing.h"

using support::FreePort;

namespace {

struct StopCase {
    const char* name;
    void (*stop)();
};

// Each in a child of its own, which a wait that never ends would leave to
// the alarm.
TEST(ListenWaitDeathTest, EndsWithoutACallerWhenTheSysopOrASignalStopsIt) {
    const StopCase cases[] = {
        {"Esc", [] { platform::KeyQueuePush(27); }},
        {"AltH", [] { platform::KeyQueuePushExtended(0x23); }},
        {"Terminate", [] { raise(SIGTERM); }},
        {"Hangup", [] { raise(SIGHUP); }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                platform::InstallLineSignals();
                alarm(3);
                platform::KeyQueuePush('x');  // other keys do not stop it
                c.stop();
                auto line = platform::OpenHostLineSetting("listen:" + std::to_string(FreePort()));
                std::exit(!line || platform::WaitForCaller(*line) ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(ListenWaitDeathTest, OtherKeysLeaveItWaiting) {
    EXPECT_EXIT(
        {
            platform::InstallLineSignals();
            alarm(1);
            platform::KeyQueuePush('q');
            platform::KeyQueuePushExtended(0x2D);  // Alt-X
            auto line = platform::OpenHostLineSetting("listen:" + std::to_string(FreePort()));
            if (line) platform::WaitForCaller(*line);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGALRM), "");
}

}  // namespace
