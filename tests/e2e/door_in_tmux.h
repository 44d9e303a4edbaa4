#pragma once
// A door run as a sysop runs it: in a tmux pane of 80 x 25 (its own tmux
// socket), the caller on a pseudo-terminal that COM1 names, the fixture BBS
// of bbs_fixture.h. The shell around the program records its exit code and
// the terminal's mode (and the caller's line's) before and after.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bbs_fixture.h"

namespace e2e {

inline std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;


class DoorInTmux : public BbsFixture {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        if (std::system("command -v tmux >/dev/null") != 0) GTEST_FAIL() << "no tmux (scripts/install-deps.sh)";
        OpenCallerLine();
        out_ = root_ / "out";
        std::filesystem::create_directories(out_);
        socket_ = "pelzo-keys-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::ofstream(root_ / "tmux.conf") << "set -g status off\nset -g escape-time 10\n";
        info_.SetLocalSession(false);
    }
    // The caller's line, a pseudo-terminal in raw mode, named in COM1 (a
    // line opened before is closed).
    void OpenCallerLine() {
        if (master_ >= 0) close(master_);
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

    // A program in a tmux pane of 80 x 25, as the sysop's terminal; the shell
    // around it records the terminal's mode and the caller's line's before
    // and after, and the exit code.
    void StartInPane(const std::string& program, const std::string& args) {
        WriteDropFiles();
        std::string env = "env -i TERM=xterm-256color LANG=C.UTF-8";
        for (const auto& [k, v] : env_) env += " " + Quoted(k + "=" + v);
        const std::string o = out_.string();
        const bool device = env_.count("COM1") && env_["COM1"].starts_with("/");
        const std::string line = device ? Quoted(env_["COM1"]) : "/dev/null";
        const auto modes = [&](const std::string& when) {
            return "stty -g >" + Quoted(o + "/stty." + when) + "; stty -g <" + line + " >" +
                   Quoted(o + "/line." + when) + " 2>/dev/null";
        };
        const std::string shell = "cd " + Quoted((root_ / "work").string()) + "; " + modes("before") + "; " + env +
                                  " " + Quoted(program) + " " + args + "; echo $? >" + Quoted(o + "/rc.tmp") + "; " +
                                  modes("after") + "; mv " + Quoted(o + "/rc.tmp") + " " + Quoted(o + "/rc") +
                                  "; sleep 600";
        ASSERT_EQ(Tmux("new-session -d -s door -x 80 -y 25 " + Quoted(shell)), 0);
    }
    // key_probe at its line prompt, the caller on the pseudo-terminal.
    void StartDoor(const std::string& mode = "lines") {
        StartInPane(BuiltProgram("tests/key_probe"), "1 " + Quoted(out_.string()) + " " + mode);
        ASSERT_TRUE(WaitFor([&] { return !ReadWhole(out_ / "pid").empty(); }, 10s)) << "the door never came up";
        pid_ = std::stoi(ReadWhole(out_ / "pid"));
        ASSERT_TRUE(CallerSees("Your answer: ", 10s)) << "no prompt at the caller: " << caller_;
        ASSERT_TRUE(PaneShows("Your answer:", 10s)) << Pane();
    }
    // The process the pane's shell runs now (0: none yet).
    pid_t PaneChild() {
        const std::string file = (root_ / "panepid.txt").string();
        Tmux("display-message -p -t door '#{pane_pid}' >" + Quoted(file));
        const std::string shell = ReadWhole(file);
        if (shell.empty()) return 0;
        const int id = std::atoi(shell.c_str());
        const std::string children =
            ReadWhole("/proc/" + std::to_string(id) + "/task/" + std::to_string(id) + "/children");
        return static_cast<pid_t>(std::atoi(children.c_str()));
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
        EXPECT_EQ(ReadWhole(out_ / "stty.after"), ReadWhole(out_ / "stty.before"))
            << "the terminal was left in the door's mode";
    }
    void ExpectCallerLineRestored() {
        EXPECT_FALSE(ReadWhole(out_ / "line.before").empty());
        EXPECT_EQ(ReadWhole(out_ / "line.after"), ReadWhole(out_ / "line.before"))
            << "the caller's line was left in the door's mode";
    }

    int master_ = -1;
    pid_t pid_ = 0;
    std::string caller_, socket_;
    std::filesystem::path out_;
};

}  // namespace e2e
