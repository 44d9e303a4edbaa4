// A hang-up or terminate signal at the door's very first moment is handled
// as one that comes later: the session ends with the caller's record written
// back and exit code 0. The signal is made to arrive before any code of the
// program could run: it is sent while the door is being started with both
// signals blocked, as a BBS's child may hold them, so it waits at the exec.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace {

class EarlySignals : public e2e::BbsFixture {};

TEST_F(EarlySignals, ASignalBeforeTheProgramRunsEndsTheSessionAsLater) {
    e2e::WriteWhole(root_ / "work" / "PelzoLog.Cnf", "NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n");
    const struct {
        const char* name;
        int signal;
        bool carrierLost;
    } cases[] = {
        {"terminate", SIGTERM, false},
        {"hang-up", SIGHUP, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored style Ask: left alone, the door would wait for the caller.
        e2e::WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", e2e::PrefRecord("Jane Caller", 4));
        WriteDropFiles("2");
        const std::string record = (bbs_ / "drop" / "SXDOOR.2").string();
        struct stat before {};
        ASSERT_EQ(stat(record.c_str(), &before), 0);
        e2e::LiveCaller caller;
        std::string line;
        ASSERT_TRUE(caller.OpenPty(&line));
        env_["COM1"] = line;
        sigset_t both, old;
        sigemptyset(&both);
        sigaddset(&both, SIGTERM);
        sigaddset(&both, SIGHUP);
        ASSERT_EQ(sigprocmask(SIG_BLOCK, &both, &old), 0);
        caller.Start(e2e::BuiltProgram("pelzolog"), {"2", "0"}, env_, root_ / "work");
        caller.Signal(c.signal);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        EXPECT_EQ(caller.Wait(10), 0) << caller.Received() << caller.Errors();
        // Written back: a new file renamed over the old one.
        struct stat after {};
        ASSERT_EQ(stat(record.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        DoorInfoRecord back;
        ASSERT_EQ(ReadDoorInfo(record, back), 0);
        EXPECT_EQ(back.CarrierLost(), c.carrierLost);
        EXPECT_GT(back.SecondsLeft(), 3500);
    }
}

}  // namespace
