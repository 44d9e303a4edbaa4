/*
 * Checks the conversion from seconds of the day to timer ticks against a table, with times outside
 * the day held to its first and last tick, and then the tick reader, whose source can be replaced.
 * That source is shared by the whole process, so a test that installs one has to remove it again;
 * null brings back the host clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/bios/ticks.h"
#include "support/case_name.h"
#include "support/ticks_testing.h"

namespace {

using namespace platform;

struct TimeCase {
    const char* name;
    double seconds;
    uint32_t ticks;
};

class TicksOfDay : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TicksOfDay, AtTheTimerRate) { EXPECT_EQ(TicksForSecondOfDay(GetParam().seconds), GetParam().ticks) << GetParam().seconds; }

INSTANTIATE_TEST_SUITE_P(
    Day, TicksOfDay,
    ::testing::Values(TimeCase{"Midnight", 0, 0}, TimeCase{"HalfASecond", 0.5, 9}, TimeCase{"OneSecond", 1, 18},
                      TimeCase{"OneMinute", 60, 1092}, TimeCase{"OneHour", 3600, 65543},
                      TimeCase{"Noon", 43200, 786521}, TimeCase{"LastWholeSecond", 86399, 1573024},
                      // The counter never reaches a day's ticks: it turns to 0.
                      TimeCase{"TenthBeforeMidnight", 86399.9, kTicksPerDay - 1},
                      TimeCase{"MillisecondBeforeMidnight", 86399.999, kTicksPerDay - 1},
                      TimeCase{"WholeDay", 86400, kTicksPerDay - 1}, TimeCase{"BeforeTheDay", -1, 0}),
    support::CaseName());

uint32_t FixedTicks() { return 1234; }

class TickSourceTest : public ::testing::Test {
protected:
    // Runs after a failed or skipped test too, so a fixed source never reaches the next one.
    void TearDown() override { SetTickSource(nullptr); }
};

TEST_F(TickSourceTest, TestSourceReplacesTheClock) {
    SetTickSource(FixedTicks);
    EXPECT_EQ(BiosDayTicks(), 1234u);
    EXPECT_EQ(BiosDayTicks(), 1234u);
}

TEST_F(TickSourceTest, HostClockIsLocalTimeOfDay) {
    SetTickSource(FixedTicks);
    SetTickSource(nullptr);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    double seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // Midnight between the two readings would turn the counter back to 0, below the expected
    // value.
    if (seconds > 86390) GTEST_SKIP() << "too close to midnight";
    uint32_t expected = TicksForSecondOfDay(seconds);
    uint32_t got = BiosDayTicks();
    EXPECT_GE(got, expected);
    // A second has a little over 18 ticks, rounded up to 19 here.
    EXPECT_LE(got, expected + 2 * 19);  // within two seconds
}

}  // namespace
