// Signals in every window of the program's life, through the built programs
// with the sysop's terminal in tmux: the listen: wait for a telnet caller
// (signals, and Alt-H or Esc at the local keyboard, end it as a port that
// could not be opened), the wait for PelzoLog.Dat's lock (a signal ends the
// session with the record written back), an interrupt at a prompt (terminal
// and caller's line restored), and a closed standard error (no death by
// SIGPIPE).
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "door_in_tmux.h"
#include "support/free_port.h"

namespace e2e {
using support::FreePort;

namespace {

bool Listening(int port) {
    char want[48];
    std::snprintf(want, sizeof want, ": 0100007F:%04X 00000000:0000 0A", port);
    return ReadWhole("/proc/net/tcp").find(want) != std::string::npos;
}

using ProgramSignals = DoorInTmux;

struct StopCase {
    const char* name;
    int signal;           // 0: a key instead
    const char* keys;     // tmux key names
};

TEST_F(ProgramSignals, TheListenWaitEndsAsAPortThatCouldNotBeOpened) {
    const StopCase cases[] = {
        {"terminate", SIGTERM, nullptr},
        {"hang-up", SIGHUP, nullptr},
        {"Alt-H", 0, "M-h"},
        {"Esc", 0, "Escape"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directories(out_);
        Tmux("kill-session -t door >/dev/null 2>&1");
        const int port = FreePort();
        env_["COM1"] = "listen:" + std::to_string(port);
        StartInPane(BuiltProgram("pelzolog"), "1 0");
        ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 10s)) << Pane();
        // Shown as the wait for the caller begins.
        ASSERT_TRUE(PaneShows("Waiting for a telnet caller on", 10s)) << Pane();
        if (c.signal) {
            const pid_t pid = PaneChild();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(kill(pid, c.signal), 0);
        } else {
            SysopPresses(c.keys);
        }
        EXPECT_EQ(ExitCode(3s), 1) << Pane();
        EXPECT_NE(Pane().find("Failed to open port: "), std::string::npos) << Pane();
        EXPECT_FALSE(Listening(port));
        ExpectTerminalRestored();
    }
}

TEST_F(ProgramSignals, AnInterruptInTheListenWaitRestoresTheTerminal) {
    const int port = FreePort();
    env_["COM1"] = "listen:" + std::to_string(port);
    StartInPane(BuiltProgram("pelzolog"), "1 0");
    ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 10s)) << Pane();
    ASSERT_EQ(kill(PaneChild(), SIGINT), 0);
    EXPECT_EQ(ExitCode(3s), 128 + SIGINT);
    ExpectTerminalRestored();
}

TEST_F(ProgramSignals, ASignalInTheLockWaitEndsTheSessionWithTheRecord) {
    struct Case {
        const char* name;
        int signal;
        bool carrierLost;
    };
    info_.SetLocalSession(true);
    env_.erase("COM1");
    for (const Case c : {Case{"hang-up", SIGHUP, true}, Case{"terminate", SIGTERM, false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directories(out_);
        Tmux("kill-session -t door >/dev/null 2>&1");
        // Another node holds the preference file's lock.
        const std::string prefs = (bbs_ / "drop" / "PelzoLog.Dat").string();
        const int held = open(prefs.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        StartInPane(BuiltProgram("pelzolog"), "1 0");
        ASSERT_TRUE(PaneShows("PelzoLogin v1.1", 10s)) << Pane();
        // The record as it was: any rewrite gives it a new time.
        const std::string record = (bbs_ / "drop" / "SXDOOR.1").string();
        // Quiet time: the door must still be waiting for the lock after it.
        std::this_thread::sleep_for(300ms);
        const auto before = std::filesystem::last_write_time(record);
        EXPECT_FALSE(std::filesystem::exists(out_ / "rc")) << "the door did not wait for the lock";
        const auto sent = Clock::now();
        ASSERT_EQ(kill(PaneChild(), c.signal), 0);
        EXPECT_EQ(ExitCode(3s), 0);
        EXPECT_LT(Clock::now() - sent, 2s);
        EXPECT_NE(std::filesystem::last_write_time(record), before) << "the record was not written back";
        EXPECT_EQ(WrittenBack().CarrierLost(), c.carrierLost);
        ExpectTerminalRestored();
        close(held);
    }
}

TEST_F(ProgramSignals, AnInterruptAtAPromptRestoresTheCallersLine) {
    StartDoor();
    ASSERT_EQ(kill(pid_, SIGINT), 0);
    EXPECT_EQ(ExitCode(3s), 128 + SIGINT);
    ExpectTerminalRestored();
    ExpectCallerLineRestored();
}

// Headless, a start-up message goes to standard error; a BBS that closed its
// end of that pipe must not see the door die of SIGPIPE.
TEST_F(ProgramSignals, AClosedStandardErrorIsNeverFatal) {
    info_.SetLocalSession(true);
    WriteDropFiles();
    std::filesystem::remove(bbs_ / "CONFIG.1");  // the door ends with its message, exit code 1
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (chdir((root_ / "work").c_str()) != 0) _exit(126);
        std::vector<std::string> envText;
        for (const auto& [k, v] : env_) envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = BuiltProgram("pelzolog");
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("1"), const_cast<char*>("0"), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace e2e
