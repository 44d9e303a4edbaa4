// Files that never end, read by the built door: a text file must be a plain
// file (a device, a FIFO or a link to one is refused as a failed open, at
// once), and a signal that arrives while the door reads a huge one ends the
// door as it would in any wait.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

class UnendingFiles : public e2e::BbsFixture {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        config_.SetTextDirs(0, "C:\\BBS\\TEXT");
        fs::create_directories(bbs_ / "text");
        e2e::WriteWhole(root_ / "work" / "PelzoLog.Cnf", "QUICK.SCR\r\nQUICK.SCR\r\nQUICK.SCR\r\n");
        e2e::WriteWhole(root_ / "work" / "QUICK.SCR", "Before the file.\r\n@TYPE:ENDLESS.TXT@\r\nAfter it.\r\n");
        // A known caller with the Quick style: the script plays without a key.
        e2e::WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", e2e::PrefRecord("Jane Caller", 3));
        WriteDropFiles("1");
    }
    fs::path Shown() const { return bbs_ / "text" / "ENDLESS.TXT"; }
    fs::path Cnf() const { return root_ / "work" / "PelzoLog.Cnf"; }
};

struct Unending {
    const char* what;
    std::function<void(const fs::path&)> plant;
};

const Unending kUnending[] = {
    {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
    {"a FIFO nobody writes to", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
    {"a link to a device that ends", [](const fs::path& at) { fs::create_symlink("/dev/null", at); }},
};

TEST_F(UnendingFiles, AShownFileThatIsNoPlainFileIsAFailedOpen) {
    for (const Unending& u : kUnending) {
        SCOPED_TRACE(u.what);
        fs::remove(Shown());
        u.plant(Shown());
        const e2e::RunResult r = e2e::RunProgram(e2e::BuiltProgram("pelzolog"), {"1", "0"}, env_, root_ / "work", 20);
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find("Runtime error 5 at open C:\\BBS\\TEXT\\ENDLESS.TXT"), std::string::npos) << r.err;
    }
}

TEST_F(UnendingFiles, AScriptConfigurationThatIsNoPlainFileIsAFailedOpen) {
    for (const Unending& u : kUnending) {
        SCOPED_TRACE(u.what);
        fs::remove(Cnf());
        u.plant(Cnf());
        const e2e::RunResult r = e2e::RunProgram(e2e::BuiltProgram("pelzolog"), {"1", "0"}, env_, root_ / "work", 20);
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find("Runtime error 5 at open PelzoLog.Cnf"), std::string::npos) << r.err;
    }
}

// True once the process holds the file open.
bool HoldsOpen(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(e.path(), linkError) == file) return true;
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A plain file of 64 GiB without a line end (sparse, so it costs no disk):
// reading it takes minutes, one line that never ends.
TEST_F(UnendingFiles, ASignalWhileAHugeFileIsShownEndsTheDoor) {
    struct Case {
        int signal;
        bool killedBySignal;  // interrupt ends the program as the signal does
    };
    const Case cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        fs::remove(Shown());
        e2e::WriteWhole(Shown(), "");
        fs::resize_file(Shown(), uint64_t{64} << 30);
        const pid_t door = e2e::StartProgram(e2e::BuiltProgram("pelzolog"), {"1", "0"}, env_, root_ / "work",
                                             root_ / "door.out", root_ / "door.err");
        ASSERT_GT(door, 0);
        const bool reading = WaitUntil([&] { return HoldsOpen(door, Shown()); }, 20);
        EXPECT_TRUE(reading) << "the door never opened the file";
        kill(door, c.signal);
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(door, &status, WNOHANG) == door; }, 20);
        if (!ended) {
            kill(door, SIGKILL);
            waitpid(door, &status, 0);
        }
        ASSERT_TRUE(ended) << "the door went on reading after the signal";
        if (c.killedBySignal) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << e2e::ReadWhole(root_ / "door.err");
        }
        EXPECT_EQ(e2e::ReadWhole(root_ / "door.err").find("Runtime error"), std::string::npos);
    }
}

}  // namespace
