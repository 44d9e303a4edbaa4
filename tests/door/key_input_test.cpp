// The key routine with a fake clock, the key queue and an in-memory caller:
// escape pairs, the two sources, the sysop's keys, the time limit and its
// warning, inactivity, the idle wait, and every way a poll ends the session.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core/control_chars.h"
#include "door/input/color_write.h"
#include "door/input/key_input.h"
#include "door/session/clocks.h"
#include "door_input_fixture.h"
#include "platform/host/signals.h"
#include "platform/pump/pump.h"
#include "support/case_name.h"
#include "support/keyboard_testing.h"

namespace door_input_test {
namespace {


// Scan codes for KeyQueuePushExtended. ShiftF1 to CtrlF10 run without a gap from 0x54 to 0x67,
// twenty codes in a row, in the same order as the macro slots 0 to 19 that the macro test fills.
enum Scan : uint8_t {
    F1 = 0x3B, F10 = 0x44, AltQ = 0x10, AltA = 0x1E, AltS = 0x1F, AltF = 0x21, AltH = 0x23,
    AltX = 0x2D, AltC = 0x2E, PgUp = 0x49, PgDn = 0x51, Up = 0x48, Down = 0x50, Left = 0x4B,
    Right = 0x4D, Home = 0x47, End = 0x4F, ShiftF1 = 0x54, ShiftF10 = 0x5D, CtrlF1 = 0x5E, CtrlF10 = 0x67,
};

using Flag = bool NavigationFlags::*;

// Polls until a key other than 0 comes, at most n polls.
char NextKey(int n = 50) {
    // The bound lets a test fail with 0 instead of hanging when the key does not come. Empty polls
    // sleep on the fake clock, about a second each, so a long search also uses up session time and
    // idle time.
    for (int i = 0; i < n; ++i)
        if (char k = DoorReadKey()) return k;
    return 0;
}

// Columns 61 to 74 hold exactly the 14 characters of "Flags:[AsCqf-]"; a longer flag text needs a
// wider range here.
std::string FlagsShown() { return DoorInputTest::ScreenRow(1, 61, 74); }

using KeyRoutine = DoorInputTest;
using KeyRoutineDeathTest = DoorInputTest;

// ---- the caller's escape pairs -------------------------------------------

struct PairCase {
    const char* name;
    // The two bytes that follow ESC, without the ESC itself.
    const char* pair;
    Flag flag;
};

// A navigation key comes back as a plain ESC, and the flag raised by the same poll tells which key
// it was. A reader has to look at the flags before polling again.
TEST_F(KeyRoutine, EscapePairsSetTheirFlagForOnePoll) {
    const PairCase cases[] = {
        {"Up", "[A", &NavigationFlags::KeyUp},     {"Down", "[B", &NavigationFlags::KeyDown},
        {"Left", "[D", &NavigationFlags::KeyLeft}, {"Right", "[C", &NavigationFlags::KeyRight},
        {"Home", "[H", &NavigationFlags::KeyHome}, {"End", "[K", &NavigationFlags::KeyEnd},
    };
    Start();
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ESC and its pair are queued together, so the routine finds both bytes at once and need
        // not wait for them.
        Type(std::string(1, kEsc) + c.pair);
        EXPECT_EQ(DoorReadKey(), kEsc);
        EXPECT_TRUE(Navigation.*c.flag);
        EXPECT_FALSE(Session.LastKeyLocal);
        EXPECT_EQ(DoorReadKey(), 0);  // the pair is never returned
        // All six flags are checked, not just the one of this case, so a pair that raised a second
        // flag would show here as well.
        for (Flag f : {&NavigationFlags::KeyUp, &NavigationFlags::KeyDown, &NavigationFlags::KeyLeft,
                       &NavigationFlags::KeyRight, &NavigationFlags::KeyHome, &NavigationFlags::KeyEnd})
            EXPECT_FALSE(Navigation.*f);
    }
}

TEST_F(KeyRoutine, AnyOtherPairIsSwallowedWithoutAFlag) {
    Start();
    // The hex escape ends at x, which is no hex digit; a letter from a to f in its place would be
    // read as part of the number. ESC takes x and y as its pair, which leaves z as the next key.
    Type("\x1bxyz");
    EXPECT_EQ(DoorReadKey(), kEsc);
    EXPECT_FALSE(Navigation.KeyUp || Navigation.KeyDown || Navigation.KeyLeft || Navigation.KeyRight ||
                 Navigation.KeyHome || Navigation.KeyEnd);
    EXPECT_EQ(NextKey(), 'z');
}

TEST_F(KeyRoutine, ALoneEscIsReturnedAfterAboutASecond) {
    Start();
    Type("\x1b");
    const uint32_t before = gNow;
    EXPECT_EQ(DoorReadKey(), kEsc);
    // The clock is moved only by the routine's own wait for the pair, so the difference is the
    // length of that wait. The bounds leave room around one second for the size of a tick.
    const uint32_t waited = gNow - before;
    EXPECT_GE(waited, Ticks(0.9));
    EXPECT_LE(waited, Ticks(1.5));
    // What the caller types later is a key of its own again.
    Type("a");
    EXPECT_EQ(NextKey(), 'a');
}

// Only the first byte of the pair has arrived, so the routine is still waiting for the second when
// the line drops. EXPECT_EXIT runs the block in a child process, so the parent can learn the
// outcome only from the exit code and the record written back.
TEST_F(KeyRoutineDeathTest, CarrierLostWhileWaitingForThePairEndsTheSession) {
    Start();
    EXPECT_EXIT(
        {
            Type("\x1b[");
            line_->HangUp();
            DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(WrittenBack().CarrierLost());
}

// ---- both sources ------------------------------------------------------------

TEST_F(KeyRoutine, ALocalKeyWinsOverTheCallersInTheSamePoll) {
    Start();
    Type("c");
    platform::KeyQueuePush('l');
    // Both sources are read in one poll, but one key can be returned. The local l wins and the
    // caller's c is dropped, not kept for later.
    EXPECT_EQ(DoorReadKey(), 'l');
    EXPECT_TRUE(Session.LastKeyLocal);
    EXPECT_EQ(DoorReadKey(), 0);  // the caller's key of that poll is gone
    Type("d");
    EXPECT_EQ(NextKey(), 'd');
    EXPECT_FALSE(Session.LastKeyLocal);
}

TEST_F(KeyRoutine, ANulFromTheCallerLooksLikeNoKey) {
    Start();
    // Built with a count because a literal "\0" would turn into a string of length zero and
    // nothing would be typed.
    Type(std::string(1, '\0'));
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_FALSE(Session.LastKeyLocal);
}

TEST_F(KeyRoutine, LocalExtendedKeysNeverReachTheLoop) {
    struct Case {
        const char* name;
        uint8_t scan;
        Flag flag;  // nullptr: none
    };
    const Case cases[] = {
        {"Up", Up, &NavigationFlags::KeyUp},       {"Down", Down, &NavigationFlags::KeyDown},
        {"Left", Left, &NavigationFlags::KeyLeft}, {"Right", Right, &NavigationFlags::KeyRight},
        {"Home", Home, &NavigationFlags::KeyHome}, {"End", End, &NavigationFlags::KeyEnd},
        {"PgUp", PgUp, nullptr},                   {"UnknownScan", 0x77, nullptr},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::KeyQueuePushExtended(c.scan);
        EXPECT_EQ(DoorReadKey(), 0);
        // PgUp and the unknown scan code raise no flag; for them the checks are that the poll
        // returns 0 and takes the whole key.
        if (c.flag) {
            EXPECT_TRUE(Navigation.*c.flag);
        }
        EXPECT_TRUE(Session.LastKeyLocal);
        // A scan code left in the queue could pass for an ordinary key in the next poll: the 0x48
        // of Up is also the letter H.
        EXPECT_FALSE(platform::KeyPressed());  // the scan code was read
    }
}

TEST_F(KeyRoutine, ALocalSessionNeverTouchesThePort) {
    info_.SetLocalSession(true);
    Start();
    // The line is attached with a byte waiting and the carrier already gone. In a session with a
    // caller that would end the polls; here twenty more of them must come back with 0.
    auto line = platform::AttachMemoryLine(1);
    line->Send("x");
    line->HangUp();
    platform::KeyQueuePush('k');
    EXPECT_EQ(NextKey(), 'k');
    for (int i = 0; i < 20; ++i) EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_EQ(Session.Port, nullptr);
    EXPECT_EQ(line->Waiting(), 1u);  // nobody took the caller's byte
}

// ---- the sysop's keys ------------------------------------------------------

TEST_F(KeyRoutine, FlagKeysToggleAndShowOnTheStatusLine) {
    struct Case {
        const char* name;
        uint8_t scan;
        const char* shown;
    };
    // Starts with ANSI on, S off, C on, capture off, F off.
    info_.SetFlagC(true);
    Start();
    EXPECT_EQ(FlagsShown(), "Flags:[AsCqf-]");
    // The cases build on each other: each expected text includes the toggles of the rows before
    // it, so the order matters. A capital letter means the flag is on.
    const Case cases[] = {
        {"AltS", AltS, "Flags:[ASCqf-]"},
        {"AltC", AltC, "Flags:[AScqf-]"},
        {"AltF", AltF, "Flags:[AScqF-]"},
        {"AltA", AltA, "Flags:[aScqF-]"},
        {"AltAAgain", AltA, "Flags:[AScqF-]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::KeyQueuePushExtended(c.scan);
        EXPECT_EQ(DoorReadKey(), 0);
        EXPECT_EQ(FlagsShown(), c.shown);
    }
    EXPECT_TRUE(Session.DoorInfo.FlagS());
    EXPECT_FALSE(Session.DoorInfo.FlagC());
    EXPECT_TRUE(Session.DoorInfo.FlagF());
    // The second AltA switched ANSI on again, so the terminal mode has to be back as well, not
    // just the letter on the status line.
    EXPECT_STREQ(Session.TerminalMode, "ANS");
}

TEST_F(KeyRoutine, AltQCapturesWhatTheCallerIsSentUntilItIsPressedAgain) {
    Start();
    // Text is written before, during and after the capture, so the exact comparison at the end
    // shows that both key presses take effect between the writes.
    DoorWriteColor("before ");
    platform::KeyQueuePushExtended(AltQ);
    DoorReadKey();
    EXPECT_TRUE(Session.DoorInfo.CaptureOn());
    EXPECT_EQ(FlagsShown(), "Flags:[AscQf-]");
    DoorWriteColor("captured");
    platform::KeyQueuePushExtended(AltQ);
    DoorReadKey();
    EXPECT_FALSE(Session.CaptureOpen);
    DoorWriteColor(" after");
    EXPECT_EQ(support::ReadWhole(dir_ / "SXCAP1.CAP"), "captured");
}

TEST_F(KeyRoutine, F10HidesAndShowsTheStatusLineWithTheCursorInPlace) {
    Start();
    // The window starts at screen row 3 below the status line, so window row 5 is screen row 3 + 5
    // - 1 = 7. Hiding the line makes the window the whole screen, and the same spot is then
    // reported as row 7.
    platform::ConGotoXY(7, 5);  // screen row 7
    const std::string row1 = ScreenRow(1);
    platform::KeyQueuePushExtended(F10);
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_FALSE(Session.DoorInfo.StatusLineOn());
    EXPECT_EQ(Trimmed(ScreenRow(1)), "");
    EXPECT_EQ(platform::ScreenAttr(1, 1), 0);
    EXPECT_EQ(platform::ConWhereX(), 7);
    EXPECT_EQ(platform::ConWhereY(), 7);  // the whole screen is the window now

    platform::KeyQueuePushExtended(F10);
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_TRUE(Session.DoorInfo.StatusLineOn());
    EXPECT_EQ(ScreenRow(1), row1);
    EXPECT_EQ(platform::ConWhereY(), 5);
    int top = 0;
    platform::ConWindowRect(nullptr, &top, nullptr, nullptr);
    EXPECT_EQ(top, 3);
    // The colour writes go on where the cursor stands.
    EXPECT_EQ(Session.LocalX, 7);
    EXPECT_EQ(Session.LocalY, 7);
}

TEST_F(KeyRoutine, MacrosGoToTheCallerAndInterruptTheWait) {
    // Slots 0, 9, 10 and 19 are the first and last of the Shift and Ctrl groups, where a wrong
    // offset between scan code and slot would show.
    config_.SetSysopMacros(0, "@X0Ahello from the sysop");
    config_.SetSysopMacros(9, "tenth");
    config_.SetSysopMacros(10, "eleventh");
    config_.SetSysopMacros(19, "last one");
    Start();
    struct Case {
        const char* name;
        uint8_t scan;
        const char* sent;
    };
    const Case cases[] = {
        {"ShiftF1", ShiftF1, "\x1b[0m\x1b[1;32mhello from the sysop"},
        {"ShiftF10", ShiftF10, "tenth"},
        {"CtrlF1", CtrlF1, "eleventh"},
        {"CtrlF10", CtrlF10, "last one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::KeyQueuePushExtended(c.scan);
        // A macro key returns 0 like an empty poll. SysopInterrupt is what tells a waiting loop
        // that its prompt has been written over, and it lasts until the next poll.
        EXPECT_EQ(DoorReadKey(), 0);
        EXPECT_TRUE(Session.SysopInterrupt);
        // Caller() hands over what arrived since its last call, so each macro is compared alone.
        // The @X0A code becomes the reset and bright green sequences.
        EXPECT_EQ(Caller(), c.sent);
        DoorReadKey();
        EXPECT_FALSE(Session.SysopInterrupt);  // cleared at the next poll
    }
}

TEST_F(KeyRoutine, PgUpAndPgDnChangeTheTimeLeftAndTheClock) {
    Start();
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 60");
    // Each press is worth 300 seconds: 3600 + 300 = 3900 shows as 65 minutes, and two presses of
    // PgDn then give 3300, or 55. One poll takes one key, hence two polls for the two presses.
    platform::KeyQueuePushExtended(PgUp);
    DoorReadKey();
    EXPECT_EQ(Session.DoorInfo.SecondsLeft(), 3900);
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 65");
    platform::KeyQueuePushExtended(PgDn);
    platform::KeyQueuePushExtended(PgDn);
    DoorReadKey();
    DoorReadKey();
    EXPECT_EQ(Session.DoorInfo.SecondsLeft(), 3300);
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 55");
}

TEST_F(KeyRoutine, TheWarningComesOnceAndAgainAfterPgUp) {
    // 125 seconds put the limit within easy reach: after 4 seconds 121 are left and nothing is
    // sent, and one second later the 120 of the warning are reached.
    info_.SetSecondsLeft(125);
    Start();
    const std::string warning = "\r\nWarning only 2 minutes left!!!\r\n\n";
    gNow += Ticks(4);
    DoorReadKey();
    EXPECT_EQ(Caller(), "");
    gNow += Ticks(1);
    DoorReadKey();
    EXPECT_EQ(Caller(), warning);
    for (int i = 0; i < 5; ++i) DoorReadKey();
    EXPECT_EQ(Caller(), "");
    platform::KeyQueuePushExtended(PgUp);  // 420 seconds left
    DoorReadKey();
    // Clearing this flag is what allows a second warning; without it the caller would get no
    // notice when the added time runs out.
    EXPECT_FALSE(Session.TimeWarningGiven);
    EXPECT_EQ(Caller(), "");
    // The caller types on while the time runs down to 120 seconds again.
    for (int i = 0; i < 3; ++i) {
        // Three steps of 100 seconds bring 420 down to 120. The key typed in each step counts as
        // activity, so the inactivity limit does not end the session first.
        gNow += Ticks(100);
        Type("k");
        EXPECT_EQ(NextKey(), 'k');
    }
    EXPECT_LE(TimeLeft(), 120);
    EXPECT_EQ(Caller(), warning);
}

TEST_F(KeyRoutine, TheStatusClockIsRefreshedOnceASecond) {
    Start();
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 60");
    // The value is changed behind the routine's back, so the old "Left: 60" stays on the screen
    // until a redraw takes place.
    Session.DoorInfo.SetSecondsLeft(600);  // as the BBS would never do: only to see a redraw
    // A key before the second is up: no redraw.
    gNow += Ticks(0.5);
    platform::KeyQueuePush('k');
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 60");
    // An empty poll sleeps just until the second is up, then redraws.
    gNow += Ticks(0.4);
    gWaits = 0;
    // 0.9 seconds have gone by, so about 100 milliseconds remain to sleep. The redraw then shows
    // 600 less about one second, which is 9 full minutes.
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_EQ(gWaits, 1u);
    EXPECT_LE(gLastWaitMillis, 200u);
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 9");
}

// ---- the idle wait -------------------------------------------------------

TEST_F(KeyRoutine, AnEmptyPollSleepsUntilTheNextRefreshAndAKeyNever) {
    Start();
    gWaits = 0;
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_EQ(gWaits, 1u);
    EXPECT_GE(gLastWaitMillis, 900u);
    EXPECT_LE(gLastWaitMillis, 1100u);
    // Over a minute of empty polls: about one wait a second.
    const uint32_t start = gNow;
    gWaits = 0;
    while (gNow - start < Ticks(60)) DoorReadKey();
    // The range allows for waits that are a little shorter or longer than a second, but fails for
    // a busy loop and for sleeps that skip refreshes.
    EXPECT_GE(gWaits, 55u);
    EXPECT_LE(gWaits, 62u);
    // A key, a sysop key or a key still queued: no wait at all.
    gWaits = 0;
    Type("ab");
    // The first poll handles AltS and returns 0, yet must not sleep: a 0 alone does not mean that
    // nothing happened. The second poll takes x.
    platform::KeyQueuePushExtended(AltS);
    platform::KeyQueuePush('x');
    DoorReadKey();
    DoorReadKey();
    EXPECT_EQ(gWaits, 0u);
}

TEST_F(KeyRoutine, APollWithoutTheWaitNeverSleepsButSupervises) {
    Start();
    gWaits = 0;
    EXPECT_EQ(DoorPollKey(), 0);
    Type("a");
    EXPECT_EQ(DoorPollKey(), 'a');
    EXPECT_EQ(gWaits, 0u);
    // Its key is activity, and the status clock is redrawn once a second.
    gNow += Ticks(250);
    // The two gaps add up to 500 seconds, more than the 400 that end the session in the test of
    // local keys. Only because b counts as activity does the last poll return.
    Type("b");
    EXPECT_EQ(DoorPollKey(), 'b');
    gNow += Ticks(250);
    // 1200 less the 500 seconds gone by leaves 700, which shows as 11 full minutes.
    Session.DoorInfo.SetSecondsLeft(1200);
    EXPECT_EQ(DoorPollKey(), 0);
    EXPECT_EQ(Trimmed(ScreenRow(1, 43, 59)), "Left: 11");
    EXPECT_EQ(gWaits, 0u);
}

// ---- the ends of the session ------------------------------------------------

struct EndCase {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the fixture and the line
    // are passed in as arguments.
    void (*cause)(DoorInputTest&, std::shared_ptr<platform::MemoryLineEnd>&);
    bool carrierLost;
};
// Lets GoogleTest print a failing case by its name instead of as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SessionEnd : public DoorInputTest, public ::testing::WithParamInterface<EndCase> {};

// The block polls without end, so it is left only when the routine itself exits the process. A
// cause that goes unnoticed would make the test hang, not fail.
TEST_P(SessionEnd, WritesTheRecordBackAndExitsWithZero) {
    const EndCase& c = GetParam();
    info_.SetSecondsLeft(1000);
    Start();
    const uint32_t start = gNow;
    EXPECT_EXIT(
        {
            c.cause(*this, line_);
            for (;;) DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "");
    (void)start;
    // The child's memory is gone, so the record is read back from what it wrote. The user name
    // shows that the other fields survive, not just the ones that changed.
    const DoorInfoRecord r = WrittenBack();
    EXPECT_EQ(r.CarrierLost(), c.carrierLost);
    EXPECT_EQ(r.UserName(), "Jane Caller");
    EXPECT_LE(r.SecondsLeft(), 1000);
}

// A hangup signal is recorded as a lost carrier, a terminate signal is not. The handlers are
// installed before raise, as the default action would kill the child by signal and not with exit
// code 0. TimeUsedUp matches the 1000 seconds set by the test, and Inactivity does nothing because
// empty polls move the clock by themselves.
INSTANTIATE_TEST_SUITE_P(
    KeyRoutine, SessionEnd,
    ::testing::Values(
        EndCase{"CarrierLost", [](DoorInputTest&, auto& line) { line->HangUp(); }, true},
        EndCase{"AltH", [](DoorInputTest&, auto&) { platform::KeyQueuePushExtended(AltH); }, false},
        EndCase{"AltX", [](DoorInputTest&, auto&) { platform::KeyQueuePushExtended(AltX); }, false},
        EndCase{"HangupSignal", [](DoorInputTest&, auto&) { platform::InstallLineSignals(); raise(SIGHUP); }, true},
        EndCase{"TerminateSignal", [](DoorInputTest&, auto&) { platform::InstallLineSignals(); raise(SIGTERM); }, false},
        EndCase{"TimeUsedUp", [](DoorInputTest&, auto&) { gNow += Ticks(1000); }, false},
        EndCase{"Inactivity", [](DoorInputTest&, auto&) {}, false}),
    support::CaseName());

TEST_F(KeyRoutineDeathTest, PgDnWithFiveMinutesOrLessLeftEndsTheSessionInTheSamePoll) {
    // PgDn takes 300 seconds, which leaves exactly 0. If the poll returned, the exit code 3 would
    // fail the test.
    info_.SetSecondsLeft(300);
    Start();
    EXPECT_EXIT(
        {
            platform::KeyQueuePushExtended(PgDn);
            DoorReadKey();
            std::exit(3);  // not reached: the same poll ends the session
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(WrittenBack().SecondsLeft(), 0);
}

// 200 rounds of 2 seconds make 400, far below the 3600 seconds of session time, so inactivity is
// the only limit that can end the child.
TEST_F(KeyRoutineDeathTest, LocalKeysAndEmptyPollsAreNoActivity) {
    Start();
    EXPECT_EXIT(
        {
            // Sysop keys every few seconds for five minutes.
            for (int i = 0; i < 200; ++i) {
                platform::KeyQueuePushExtended(AltS);
                DoorReadKey();
                gNow += Ticks(2);
            }
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The caller's keys are activity: five minutes of them keep the session.
    for (int i = 0; i < 200; ++i) {
        // The same pace as in the child, but with the caller's keys. This runs in the parent,
        // whose clock was not moved by the child.
        Type("k");
        ASSERT_EQ(NextKey(), 'k');
        gNow += Ticks(2);
    }
}

// Without a port there is no carrier to watch, so the signals have to be noticed by the poll
// itself.
TEST_F(KeyRoutineDeathTest, SignalsEndALocalSessionToo) {
    info_.SetLocalSession(true);
    Start();
    EXPECT_EXIT(
        {
            platform::InstallLineSignals();
            raise(SIGTERM);
            DoorReadKey();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(WrittenBack().CarrierLost());
    EXPECT_EXIT(
        {
            platform::InstallLineSignals();
            raise(SIGHUP);
            DoorReadKey();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The first child wrote this flag as false, so true can only come from the record that the
    // second child wrote over it.
    EXPECT_TRUE(WrittenBack().CarrierLost());
}

}  // namespace
}  // namespace door_input_test
