// The session clocks: seconds at exactly 18.2 ticks, truncated, across
// midnight, and the three clocks built on them.
#include <gtest/gtest.h>

#include <cstdint>

#include "door/session/clocks.h"
#include "door/session/session_state.h"
#include "platform/bios/ticks.h"
#include "support/ticks_testing.h"

namespace {

uint32_t gNow = 0;
uint32_t TestTicks() { return gNow; }

class ClocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSessionState();
        platform::SetTickSource(TestTicks);
    }
    void TearDown() override { platform::SetTickSource(nullptr); }
};

TEST_F(ClocksTest, ElapsedSecondsCountsTicksAtExactly18Point2) {
    struct Case {
        uint32_t from, now;
        int32_t seconds;
    } cases[] = {
        {1000, 1000, 0},
        {1000, 1018, 0},          // 0.99 s
        {1000, 1019, 1},          // 1.04 s
        {0, 182, 10},
        {0, 5459, 299},           // just short of the inactivity limit
        {0, 5460, 300},           // five minutes are 5460 ticks, not 5462
        {0, 65536, 3600},         // 3600.87 s, truncated
        // Across midnight the counter restarts at 0: still a short interval.
        {platform::kTicksPerDay - 10, 8, 0},
        {platform::kTicksPerDay - 100, 82, 10},
        {platform::kTicksPerDay - 1, 0, 0},
        {platform::kTicksPerDay - 5460, 0, 300},
    };
    for (const Case& k : cases) {
        gNow = k.now;
        EXPECT_EQ(ElapsedSeconds(k.from), k.seconds) << k.from << " -> " << k.now;
    }
}

TEST_F(ClocksTest, ClocksCountFromTheirOwnTicks) {
    gNow = 100000;
    Session.SessionStartTick = gNow - 1820;  // 100 s ago
    Session.LastKeyTick = gNow - 182;         // 10 s ago
    Session.StatusRefreshTick = gNow - 19;    // 1 s ago
    Session.DoorInfo.SetSecondsLeft(125);
    EXPECT_EQ(TimeLeft(), 25);
    EXPECT_EQ(IdleTimeLeft(), 290);
    EXPECT_EQ(RefreshTimeLeft(), 0);
    Session.StatusRefreshTick = gNow;
    EXPECT_EQ(RefreshTimeLeft(), 1);
    Session.DoorInfo.SetSecondsLeft(125 - 300);
    EXPECT_EQ(TimeLeft(), -275);
}

TEST_F(ClocksTest, ClocksKeepCountingAcrossMidnight) {
    Session.SessionStartTick = platform::kTicksPerDay - 910;  // 50 s before midnight
    Session.LastKeyTick = platform::kTicksPerDay - 910;
    Session.DoorInfo.SetSecondsLeft(600);
    gNow = 910;                                                // 50 s after it
    EXPECT_EQ(TimeLeft(), 500);
    EXPECT_EQ(IdleTimeLeft(), 200);
}

TEST_F(ClocksTest, TimeLeftOfAnExtremeRecordDoesNotWrapAround) {
    gNow = 18200;
    Session.SessionStartTick = 0;  // 1000 s
    Session.DoorInfo.SetSecondsLeft(INT32_MIN + 10);
    EXPECT_EQ(TimeLeft(), INT32_MIN);
    Session.DoorInfo.SetSecondsLeft(INT32_MAX);
    EXPECT_EQ(TimeLeft(), INT32_MAX - 1000);
}

}  // namespace
