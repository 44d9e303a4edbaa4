// The key routine end to end: key_probe (a door on the door library) with the
// caller on a pseudo-terminal and the sysop's screen in tmux. The ways a
// waiting door's session ends (the caller hanging up, the time running out,
// a hang-up and a terminate signal, the sysop's Alt-H) each leave SXDOOR.1
// with the right time and flags, exit code 0 and the terminal as it was; the
// sysop's keys change the status line and what is written back.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bbs_fixture.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class KeyRoutineE2e : public BbsFixture {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        if (std::system("command -v tmux >/dev/null") != 0) GTEST_FAIL() << "no tmux (scripts/install-deps.sh)";
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master_, 0);
        // The tmux server started from here must not keep the caller's end
        // open: the caller could never hang up.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        env_["COM1"] = ptsname(master_);
        out_ = root_ / "out";
        std::filesystem::create_directories(out_);
        socket_ = "pelzo-keys-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::ofstream(root_ / "tmux.conf") << "set -g status off\nset -g escape-time 10\n";
        info_.SetLocalSession(false);
    }
    void TearDown() override {
        Tmux("kill-server >/dev/null 2>&1");
        if (master_ >= 0) close(master_);
        BbsFixture::TearDown();
    }

    int Tmux(const std::string& args) {
        return std::system(("tmux -u -L " + socket_ + " -f " + Quoted((root_ / "tmux.conf").string()) + " " + args)
                               .c_str());
    }

    // The door in a tmux pane of 80 x 25, as the sysop's terminal; the shell
    // around it records the terminal's mode before and after, and the exit code.
    void StartDoor(const std::string& mode = "lines") {
        WriteDropFiles();
        std::string env = "env -i TERM=xterm-256color LANG=C.UTF-8";
        for (const auto& [k, v] : env_) env += " " + Quoted(k + "=" + v);
        const std::string probe = BuiltProgram("tests/key_probe");
        const std::string o = out_.string();
        const std::string shell = "cd " + Quoted((root_ / "work").string()) + "; stty -g >" + Quoted(o + "/stty.before") +
                                  "; " + env + " " + Quoted(probe) + " 1 " + Quoted(o) + " " + mode +
                                  "; echo $? >" + Quoted(o + "/rc.tmp") + "; stty -g >" + Quoted(o + "/stty.after") +
                                  "; mv " + Quoted(o + "/rc.tmp") + " " + Quoted(o + "/rc") + "; sleep 600";
        ASSERT_EQ(Tmux("new-session -d -s door -x 80 -y 25 " + Quoted(shell)), 0);
        ASSERT_TRUE(WaitFor([&] { return !ReadWhole(out_ / "pid").empty(); }, 10s)) << "the door never came up";
        pid_ = std::stoi(ReadWhole(out_ / "pid"));
        ASSERT_TRUE(CallerSees("Your answer: ", 10s)) << "no prompt at the caller: " << caller_;
        ASSERT_TRUE(PaneShows("Your answer:", 10s)) << Pane();
    }

    template <typename F>
    static bool WaitFor(F done, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return done();
    }

    // What the caller's terminal got so far.
    void ReadCaller() {
        char buf[4096];
        ssize_t n;
        while (master_ >= 0 && (n = read(master_, buf, sizeof buf)) > 0) caller_.append(buf, static_cast<std::size_t>(n));
    }
    bool CallerSees(const std::string& text, Clock::duration limit) {
        return WaitFor([&] { ReadCaller(); return caller_.find(text) != std::string::npos; }, limit);
    }
    void CallerTypes(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    void CallerHangsUp() {
        close(master_);
        master_ = -1;
    }

    std::string Pane() {
        const std::string file = (root_ / "pane.txt").string();
        Tmux("capture-pane -p -t door >" + Quoted(file));
        return ReadWhole(file);
    }
    std::string PaneRow(int row) {
        std::string pane = Pane();
        std::size_t at = 0;
        for (int r = 1; r < row && at != std::string::npos; ++r) at = pane.find('\n', at) + 1;
        if (at == std::string::npos || at > pane.size()) return "";
        return pane.substr(at, pane.find('\n', at) - at);
    }
    bool PaneShows(const std::string& text, Clock::duration limit) {
        return WaitFor([&] { return Pane().find(text) != std::string::npos; }, limit);
    }
    // The whole minutes left that the status line shows (-1: none shown).
    int MinutesShown() {
        const std::string row = PaneRow(1);
        const std::size_t at = row.find("Left: ");
        return at == std::string::npos ? -1 : std::atoi(row.c_str() + at + 6);
    }
    void SysopPresses(const std::string& keys) { ASSERT_EQ(Tmux("send-keys -t door " + keys), 0); }

    // The door's exit code, once it ended; -1 when it did not within the limit.
    int ExitCode(Clock::duration limit = 10s) {
        if (!WaitFor([&] { return std::filesystem::exists(out_ / "rc"); }, limit)) return -1;
        return std::stoi(ReadWhole(out_ / "rc"));
    }
    DoorInfoRecord WrittenBack() {
        DoorInfoRecord r;
        EXPECT_EQ(ReadDoorInfo((bbs_ / "drop" / "SXDOOR.1").string(), r), 0);
        return r;
    }
    void ExpectTerminalRestored() {
        EXPECT_FALSE(ReadWhole(out_ / "stty.before").empty());
        EXPECT_EQ(ReadWhole(out_ / "stty.after"), ReadWhole(out_ / "stty.before")) << "the terminal was left in the door's mode";
    }

    int master_ = -1;
    pid_t pid_ = 0;
    std::string caller_, socket_;
    std::filesystem::path out_;
};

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
        std::this_thread::sleep_for(300ms);  // well inside the idle wait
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
