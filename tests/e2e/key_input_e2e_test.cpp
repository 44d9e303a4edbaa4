// The key routine end to end: key_probe (a door on the door library) with the
// caller on a pseudo-terminal and the sysop's screen in tmux. The ways a
// waiting door's session ends (the caller hanging up, the time running out,
// a hang-up and a terminate signal, the sysop's Alt-H) each leave SXDOOR.1
// with the right time and flags, exit code 0 and the terminal as it was; the
// sysop's keys change the status line and what is written back.
#include "door_in_tmux.h"

namespace e2e {
namespace {

using KeyRoutineE2e = DoorInTmux;

TEST_F(KeyRoutineE2e, ACallerWhoHangsUpWhileTheDoorWaits) {
    StartDoor();
    CallerTypes("hello\r");
    ASSERT_TRUE(WaitFor([&] { return ReadWhole(out_ / "lines") == "hello\n"; }, 5s)) << ReadWhole(out_ / "lines");
    EXPECT_TRUE(CallerSees("hello", 1s));  // the echo
    EXPECT_TRUE(PaneShows("Your answer: hello", 2s)) << Pane();
    CallerHangsUp();
    EXPECT_EQ(ExitCode(), 0);
    const DoorInfoRecord r = WrittenBack();
    EXPECT_TRUE(r.CarrierLost());
    EXPECT_GE(r.SecondsLeft(), 3600 - 30);
    EXPECT_LE(r.SecondsLeft(), 3600);
    ExpectTerminalRestored();
}

TEST_F(KeyRoutineE2e, ACallerWhoseTimeRunsOut) {
    info_.SetSecondsLeft(4);
    StartDoor();
    EXPECT_TRUE(CallerSees("Warning only 2 minutes left!!!", 2s)) << caller_;
    EXPECT_EQ(ExitCode(15s), 0);
    const DoorInfoRecord r = WrittenBack();
    EXPECT_FALSE(r.CarrierLost());
    EXPECT_LE(r.SecondsLeft(), 0);
    EXPECT_GE(r.SecondsLeft(), -2);
    ExpectTerminalRestored();
}

TEST_F(KeyRoutineE2e, HangupAndTerminateSignalsToTheWaitingDoor) {
    struct Case {
        const char* name;
        int signal;
        bool carrierLost;
    };
    for (const Case c : {Case{"hang-up", SIGHUP, true}, Case{"terminate", SIGTERM, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directories(out_);
        Tmux("kill-session -t door >/dev/null 2>&1");
        StartDoor();
        // Quiet time: the door has gone to sleep in its idle wait, so the signal must wake it.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(kill(pid_, c.signal), 0);
        EXPECT_EQ(ExitCode(3s), 0);
        const DoorInfoRecord r = WrittenBack();
        EXPECT_EQ(r.CarrierLost(), c.carrierLost);
        EXPECT_GE(r.SecondsLeft(), 3600 - 30);
        ExpectTerminalRestored();
    }
}

TEST_F(KeyRoutineE2e, TheSysopsKeysChangeTheStatusLineAndTheRecord) {
    StartDoor();
    ASSERT_NE(PaneRow(1).find("Jane Caller"), std::string::npos) << Pane();
    EXPECT_NE(PaneRow(1).find("Flags:[Ascqf-]"), std::string::npos) << PaneRow(1);
    const int minutes = MinutesShown();
    EXPECT_TRUE(minutes == 60 || minutes == 59) << PaneRow(1);

    SysopPresses("M-s");
    EXPECT_TRUE(WaitFor([&] { return PaneRow(1).find("Flags:[AScqf-]") != std::string::npos; }, 3s)) << PaneRow(1);
    SysopPresses("PPage");
    EXPECT_TRUE(WaitFor([&] { return MinutesShown() >= minutes + 4; }, 3s)) << PaneRow(1);
    SysopPresses("F10");
    EXPECT_TRUE(WaitFor([&] { return Pane().find("Jane Caller") == std::string::npos; }, 3s)) << Pane();
    EXPECT_TRUE(PaneShows("Your answer:", 1s)) << Pane();  // the text stays where it was
    SysopPresses("M-h");
    EXPECT_EQ(ExitCode(), 0);
    const DoorInfoRecord r = WrittenBack();
    EXPECT_TRUE(r.FlagS());
    EXPECT_FALSE(r.StatusLineOn());
    EXPECT_FALSE(r.CarrierLost());
    EXPECT_GE(r.SecondsLeft(), 3900 - 30);
    EXPECT_LE(r.SecondsLeft(), 3900);
    ExpectTerminalRestored();
    // The caller saw none of it: no status line, no key echoed.
    ReadCaller();
    EXPECT_EQ(caller_.find("Jane Caller"), std::string::npos);
}

}  // namespace
}  // namespace e2e
