// The tick timer against a fake day counter, midnight included.
#include <gtest/gtest.h>

#include "comm/tick_timer.h"
#include "platform/bios/ticks.h"
#include "support/ticks_testing.h"

namespace {

// The tick source is a plain function, so the value it reports lives at file scope, where a test
// can move it between starting a timer and asking it.
uint32_t gNow = 0;
uint32_t ReadNow() { return gNow; }

class TickTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetTickSource(ReadNow);
        TickTimerInit();
    }
    void TearDown() override { platform::SetTickSource(nullptr); }
};

struct TimerCase {
    const char* name;
    uint32_t start;
    int32_t ticks;
    uint32_t now;
    bool expired;
};

// A timer is out only once the counter has passed its end. The day has 1573040 ticks, so 1573000
// plus 100 ends at 60 on the next day: at 60 it still runs, at 61 it is out.
const TimerCase kTimerCases[] = {
    {"zero ticks, same tick", 500, 0, 500, false},
    {"zero ticks, one tick on", 500, 0, 501, true},
    {"100 ticks at start plus 100", 500, 100, 600, false},
    {"100 ticks at start plus 101", 500, 100, 601, true},
    {"before midnight, last tick of the day", 1573000, 100, 1573039, false},
    {"after midnight at 0", 1573000, 100, 0, false},
    {"after midnight at 60", 1573000, 100, 60, false},
    {"after midnight at 61", 1573000, 100, 61, true},
    {"negative time-out", 500, -5, 500, true},
    {"cut to a day: not out the next tick", 10, 2000000, 11, false},
    {"a day long timer, counter wrapped to just before start", 10, 1573040, 9, false},
};

TEST_F(TickTimerTest, ExpiresAsTheDayCounterRuns) {
    for (const TimerCase& c : kTimerCases) {
        gNow = c.start;
        TickTimer t{};
        TimerStart(t, c.ticks);
        gNow = c.now;
        EXPECT_EQ(TimerExpired(t), c.expired) << c.name;
    }
}

TEST_F(TickTimerTest, LongTimeOutIsCutToOneDay) {
    gNow = 1000;
    TickTimer t{};
    // 2000000 exceeds a day, so End becomes 1000 plus TicksPerDay, not 2001000; minus 7 gives 993,
    // already past.
    TimerStart(t, 2000000);
    EXPECT_EQ(t.Start, 1000);
    EXPECT_EQ(t.End, 1000 + TicksPerDay);
    TimerStart(t, -7);
    EXPECT_EQ(t.End, 993);
}

}  // namespace
