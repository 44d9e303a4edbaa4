// The program's one wait: a sleep ends for a source that has something for
// the program, not for a source's own traffic, and not for one that left;
// before a block elsewhere every source hands on what it holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/host/wait.h"

namespace {

using namespace platform;

// A pipe as a source; whether its readiness is for the program is the case's.
struct PipeSource {
    int fds[2] = {-1, -1};
    bool forTheProgram = true;
    int served = 0, pushed = 0;
};

PipeSource g_pipe;

int WatchPipe(pollfd* fds, int max, int*) {
    if (max < 1) return 0;
    fds[0] = {g_pipe.fds[0], POLLIN, 0};
    return 1;
}
bool ServePipe(const pollfd* fds, int count) {
    ++g_pipe.served;
    return count > 0 && fds[0].revents != 0 && g_pipe.forTheProgram;
}
void PushPipe() { ++g_pipe.pushed; }
constexpr WaitSource kPipe{WatchPipe, ServePipe, PushPipe};

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pipe = PipeSource{};
        ASSERT_EQ(pipe(g_pipe.fds), 0);
        JoinWait(&kPipe);
        JoinWait(&kPipe);  // a second join is nothing
    }
    void TearDown() override {
        LeaveWait(&kPipe);
        close(g_pipe.fds[0]);
        close(g_pipe.fds[1]);
    }
};

TEST_F(WaitTest, ASleepEndsOnlyForWhatIsForTheProgram) {
    struct Case {
        const char* name;
        bool written, forTheProgram, woken;
    };
    const Case cases[] = {
        {"NothingCame", false, true, false},
        {"InputForTheProgram", true, true, true},
        {"TheSourcesOwnTraffic", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pipe.forTheProgram = c.forTheProgram;
        g_pipe.served = 0;
        if (c.written) {
            ASSERT_EQ(write(g_pipe.fds[1], "x", 1), 1);
        }
        EXPECT_EQ(WaitOnce(c.written ? 2000 : 10), c.woken);
        EXPECT_EQ(g_pipe.served, 1) << "served once, joined twice";
        char drain;
        if (c.written) {
            ASSERT_EQ(read(g_pipe.fds[0], &drain, 1), 1);
        }
    }
}

TEST_F(WaitTest, ASourceThatLeftIsNeitherWatchedNorServedNorPushed) {
    PushHeldOutput();
    EXPECT_EQ(g_pipe.pushed, 1);
    LeaveWait(&kPipe);
    ASSERT_EQ(write(g_pipe.fds[1], "x", 1), 1);
    WaitOnce(10);
    PushHeldOutput();
    EXPECT_EQ(g_pipe.served, 0);
    EXPECT_EQ(g_pipe.pushed, 1);
}

}  // namespace
