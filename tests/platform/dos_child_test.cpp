// Child programs: run without a shell, arguments that name files passed as
// host paths, the caller's lines handed over in COMn, and the door's own
// output on the line before the child writes.
#include "platform/dos/child.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "hw/uart_16550.h"
#include "platform/dos_test_dir.h"
#include "platform/host/host_line.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "support/child_grace_testing.h"
#include "platform/pump/port_line.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"
#include "support/read_available.h"
#include "support/whole_file.h"

namespace {

using dostest::TempDir;

constexpr uint16_t kCom1 = 0x3F8;

using support::ReadAvailable;

class DosChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        // The child records its arguments and COM1, then writes to the line
        // it was handed.
        dir.Write("record.sh",
                  "#!/bin/sh\n"
                  "out=\"$(dirname \"$0\")/record.txt\"\n"
                  "for a in \"$@\"; do echo \"arg=$a\" >>\"$out\"; done\n"
                  "echo \"COM1=$COM1\" >>\"$out\"\n"
                  "case \"$COM1\" in fd:*) printf 'from the child' >&\"${COM1#fd:}\" ;; esac\n");
        chmod((dir / "record.sh").c_str(), 0755);
    }
    void TearDown() override { platform::MachineReset(); }

    TempDir dir;
};

TEST_F(DosChildTest, WordsNamingFilesBecomeHostPaths) {
    dir.MakeDir("Doors");
    dir.Write("Doors/News.Bat", "echo news\n");
    const std::string dosDir = dostest::AsDosName(dir.Path());
    const auto args = platform::ChildArguments("/C  " + dosDir + "\\DOORS\\NEWS.BAT 2");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "/C");
    EXPECT_EQ(args[1], dir / "Doors/News.Bat");
    EXPECT_EQ(args[2], "2");  // no such file: as written
}

TEST_F(DosChildTest, ChildGetsTheLineAfterTheDoorsOutput) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int far = pair[0], near = pair[1];
    platform::SetTestLine(1, platform::OpenHostLineSetting("fd:" + std::to_string(near)));
    platform::OpenPortLine(kCom1);
    // The door's last byte, still in the card when the child starts.
    platform::IoWrite(kCom1 + uart::THR, '!');

    const std::string dosScript = dostest::AsDosName(dir / "record.sh");
    EXPECT_TRUE(platform::RunChildProgram(dosScript, "/C " + dosScript + " 2"));
    EXPECT_EQ(dir.Read("record.txt"), "arg=/C\narg=" + (dir / "record.sh") + "\narg=2\nCOM1=fd:" +
                                          std::to_string(near) + "\n");
    EXPECT_EQ(ReadAvailable(far), "!from the child");
    close(far);
    close(near);
}

TEST_F(DosChildTest, ProgramThatCannotStartIsReported) {
    std::string why;
    EXPECT_FALSE(platform::RunChildProgram(dir / "no-such-program", "/C x", &why));
    EXPECT_EQ(why, "could not be started: No such file or directory");
    EXPECT_FALSE(platform::RunChildProgram("", "/C x"));
}

TEST_F(DosChildTest, WhyAProgramCannotRun) {
    dir.MakeDir("Doors");
    dir.Write("plain.txt", "not a program\n");
    const struct {
        const char* name;
        std::string program, problem;
    } cases[] = {
        {"runnable", dir / "record.sh", ""},
        {"runnable by its DOS name", dostest::AsDosName(dir / "record.sh"), ""},
        {"empty", "", "COMSPEC is empty"},
        {"missing", dir / "none", "COMSPEC \"" + (dir / "none") + "\" does not exist"},
        {"a directory", dir / "Doors", "COMSPEC \"" + (dir / "Doors") + "\" is a directory"},
        {"not executable", dir / "plain.txt",
         "COMSPEC \"" + (dir / "plain.txt") + "\" may not be run (no execute permission)"},
        {"a device", "/dev/null", "COMSPEC \"/dev/null\" is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::ChildProgramProblem("COMSPEC", c.program), c.problem);
    }
}

// Everything the child wrote, up to the text or its end (at most 5 s).
std::string ChildSays(const std::string& until) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::ChildActive() && got.find(until) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        uint8_t buf[256];
        const std::size_t n = platform::ChildOutput(buf, sizeof buf);
        if (n == 0) platform::IdleWait(50);
        got.append(reinterpret_cast<const char*>(buf), n);
    }
    return got;
}

TEST_F(DosChildTest, AChildOnATerminalOfItsOwn) {
    dir.Write("kid.sh",
              "#!/bin/sh\n"
              "printf 'COM3=%s TERM=%s SIZE=%s tty=%s\\n' \"$COM3\" \"$TERM\" \"$(stty size)\" \"$(tty)\"\n"
              "read -r line\n"
              "printf 'got %s\\n' \"$line\"\n");
    chmod((dir / "kid.sh").c_str(), 0755);
    platform::ChildTerminalSetup setup;
    setup.comNumber = 3;
    setup.cols = 100;
    setup.rows = 40;
    setup.term = "ansi";
    std::string why;
    ASSERT_TRUE(platform::StartChildOnTerminal(dir / "kid.sh", "", setup, &why)) << why;
    const std::string told = ChildSays("\n");
    const std::size_t com = told.find("COM3=/dev/pts/");
    ASSERT_NE(com, std::string::npos) << told;
    const std::string pts = told.substr(com + 5, told.find(' ', com) - com - 5);
    EXPECT_NE(told.find("TERM=ansi SIZE=40 100 tty=" + pts + "\n"), std::string::npos) << told;
    EXPECT_TRUE(platform::ChildCooksOutput());
    const std::string keys = "hey\r";
    EXPECT_EQ(platform::ChildInput(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()), keys.size());
    // The terminal echoes, and leaves the line ends to the relay.
    EXPECT_NE(ChildSays("got hey").find("hey\ngot hey\n"), std::string::npos);
    ChildSays("never");  // to its end
    EXPECT_FALSE(platform::ChildActive());
    platform::ChildDone();
}

// The two process ids the child wrote to "pids" (at most 5 s to come).
// The process is gone, or dead and not yet reaped by whoever took it over
// (a process killed with its group may be on its way out for a moment).
bool GoneWithin(int pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto dead = [pid] {
        const std::string stat = support::ReadWhole("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    };
    while (!dead() && std::chrono::steady_clock::now() < end) platform::IdleWait(5);
    return dead();
}

bool TwoPids(const TempDir& dir, int* first, int* second) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dir.Read("pids").find('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
        platform::IdleWait(20);
    return std::sscanf(dir.Read("pids").c_str(), "%d %d", first, second) == 2;
}

// While paused the idle wait does not watch the child's terminal: what the
// child wrote meanwhile is there to take as soon as the pause ends.
TEST_F(DosChildTest, OutputWrittenDuringAPauseIsTakenWhenItEnds) {
    dir.Write("twice.sh",
              "#!/bin/sh\n"
              "stty raw -echo\n"
              "printf first\n"
              "read -r line\n"
              "printf second\n"
              ": >\"$(dirname \"$0\")/wrote\"\n"
              "read -r line\n");
    chmod((dir / "twice.sh").c_str(), 0755);
    std::string why;
    ASSERT_TRUE(platform::StartChildOnTerminal(dir / "twice.sh", "", {}, &why)) << why;
    ASSERT_NE(ChildSays("first").find("first"), std::string::npos);
    platform::ChildPauseOutput(true);
    const uint8_t nl = '\n';
    ASSERT_EQ(platform::ChildInput(&nl, 1), 1u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(dir / "wrote") && std::chrono::steady_clock::now() < end)
        platform::IdleWait(20);
    ASSERT_TRUE(std::filesystem::exists(dir / "wrote"));
    platform::ChildPauseOutput(false);
    uint8_t buf[64];
    const std::size_t n = platform::ChildOutput(buf, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), n), "second");
    ASSERT_EQ(platform::ChildInput(&nl, 1), 1u);
    ChildSays("never");  // to its end
    EXPECT_FALSE(platform::ChildActive());
    platform::ChildDone();
}

// Something the child left running holds its terminal open: the read that
// takes the child's last bytes also tells that the child is done.
TEST_F(DosChildTest, TheLastBytesOfAnEndedChildEndItsRun) {
    dir.Write("leaves.sh",
              "#!/bin/sh\n"
              "(trap '' HUP; exec sleep 600) &\n"
              "echo $PPID $! >\"$(dirname \"$0\")/pids\"\n"
              "printf bye\n");
    chmod((dir / "leaves.sh").c_str(), 0755);
    std::string why;
    ASSERT_TRUE(platform::StartChildOnTerminal(dir / "leaves.sh", "", {}, &why)) << why;
    int keeper = 0, left = 0;
    ASSERT_TRUE(TwoPids(dir, &keeper, &left));
    // The child's end seen (its first process reaped), nothing of it read.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::string proc = "/proc/" + std::to_string(keeper);
    while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < end) {
        EXPECT_TRUE(platform::ChildActive());
        platform::IdleWait(20);
    }
    EXPECT_FALSE(std::filesystem::exists(proc));
    uint8_t buf[64];
    const std::size_t n = platform::ChildOutput(buf, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), n), "bye");
    EXPECT_FALSE(platform::ChildActive());
    // What it left behind, deaf to the hang-up, does not outlive the run.
    platform::SetChildGraceMillis(100);
    platform::ChildDone();
    EXPECT_TRUE(GoneWithin(left, std::chrono::seconds(5)));
    kill(left, SIGKILL);
    platform::SetChildGraceMillis(0);
}

TEST_F(DosChildTest, AChildThatWillNotEndIsKilledWithItsGroup) {
    dir.Write("stubborn.sh",
              "#!/bin/sh\n"
              "trap '' HUP TERM\n"
              "sleep 600 &\n"
              "echo $$ $! >\"$(dirname \"$0\")/pids\"\n"
              "while :; do wait; done\n");
    chmod((dir / "stubborn.sh").c_str(), 0755);
    platform::SetChildGraceMillis(100);
    std::string why;
    ASSERT_TRUE(platform::StartChildOnTerminal(dir / "stubborn.sh", "", {}, &why)) << why;
    int kid = 0, grandkid = 0;
    ASSERT_TRUE(TwoPids(dir, &kid, &grandkid));
    platform::EndChildProgram();
    EXPECT_FALSE(platform::ChildActive());
    // Both are gone; only the group's leader is waited for by the door.
    for (const int pid : {kid, grandkid})
        EXPECT_TRUE(GoneWithin(pid, std::chrono::seconds(5))) << support::ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    platform::SetChildGraceMillis(0);
}

}  // namespace
