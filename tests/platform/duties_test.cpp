// The machine's duty countdown: however the platform calls mix polls with
// hurried duties and a handler's rest, the clock is read at least once in
// its number of polls, and the countdown never runs past zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/pc/duties.h"
#include "support/case_name.h"

namespace {

using platform::pc::Duties;
namespace duty = platform::pc::duty;

constexpr uint32_t kPollsPerClock = 64;
constexpr int kPolls = 20000;

// What happens between two polls, by the poll's number.
enum class Between : uint8_t { Nothing, Hurry, HandlerRest, ClockStale };

struct Mix {
    const char* name;
    Between (*at)(int poll);
};

std::ostream& operator<<(std::ostream& os, const Mix& m) { return os << m.name; }

const Mix kMixes[] = {
    {"only_polls", [](int) { return Between::Nothing; }},
    // A handler starts every 11 polls: its rest must not give back the
    // polls already made towards the clock.
    {"handler_rest_every_11_polls", [](int p) { return p % 11 == 0 ? Between::HandlerRest : Between::Nothing; }},
    {"handler_rest_every_poll", [](int) { return Between::HandlerRest; }},
    {"hurried_every_5_polls", [](int p) { return p % 5 == 0 ? Between::Hurry : Between::Nothing; }},
    // Hurried when the clock falls due at that very poll.
    {"hurried_at_the_clock",
     [](int p) {
         return static_cast<uint32_t>(p) % kPollsPerClock == kPollsPerClock - 1 ? Between::Hurry : Between::Nothing;
     }},
    {"mixed",
     [](int p) {
         const unsigned h = static_cast<unsigned>(p) * 2654435761u >> 28;
         return h < 3 ? Between::HandlerRest : h < 6 ? Between::Hurry : h == 6 ? Between::ClockStale : Between::Nothing;
     }},
};

class DutiesTest : public ::testing::TestWithParam<Mix> {};

TEST_P(DutiesTest, TheClockIsReadWithinItsPollsAndTheCountNeverWraps) {
    Duties d;
    d.Take(duty::kService);  // what the machine takes on inside a handler
    d.Clear(duty::kAll);
    int sinceClock = 0, longest = 0, reads = 0;
    for (int p = 0; p < kPolls; ++p) {
        ASSERT_GE(d.left, 1u) << "poll " << p;
        ASSERT_LE(d.left, kPollsPerClock) << "poll " << p;
        ++sinceClock;
        if (d.Poll()) {
            if (d.ClockDue(kPollsPerClock)) {
                ++reads;
                if (sinceClock > longest) longest = sinceClock;
                sinceClock = 0;
            }
            d.Rest();
        }
        switch (GetParam().at(p)) {
        case Between::Nothing: break;
        case Between::Hurry:
            d.Raise(duty::kService);
            d.Clear(duty::kService);
            break;
        case Between::HandlerRest: d.Rest(); break;
        case Between::ClockStale: d.ClockStale(); break;
        }
    }
    // A clock due at a hurried run is read one poll late at most.
    EXPECT_LE(longest, static_cast<int>(kPollsPerClock) + 1);
    EXPECT_GE(reads, kPolls / static_cast<int>(kPollsPerClock + 1));
}

INSTANTIATE_TEST_SUITE_P(Mixes, DutiesTest, ::testing::ValuesIn(kMixes), support::CaseName{});

}  // namespace
