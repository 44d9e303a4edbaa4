// A pseudo-terminal named in COM1 (as a BBS that names its pty does) gets
// the modes it had before the door took it at every kind of end: a logon
// that ends by itself, a terminate and a hang-up signal at a prompt, and a
// runtime error. The caller's line is a terminal the BBS goes on with.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

// The modes a BBS gives a caller's terminal: cooked, echoing, signals on.
termios CookedModes(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

class PtyModesAtTheEnd : public e2e::BbsFixture {};

TEST_F(PtyModesAtTheEnd, EveryEndGivesTheTerminalItsModesBack) {
    e2e::WriteWhole(root_ / "work" / "PelzoLog.Cnf", "NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n");
    e2e::WriteWhole(root_ / "work" / "QUICK.SCR", "Quick logon.\r\n");
    const struct {
        const char* name;
        int stored;          // the caller's stored style: 3 plays Quick, 4 asks
        int signal;          // sent at the Ask prompt (0: none)
        bool brokenRecords;  // PelzoLog.Dat cannot be opened: a runtime error
        int exitCode;
    } cases[] = {
        {"normal end", 3, 0, false, 0},
        {"terminate", 4, SIGTERM, false, 0},
        {"hang-up", 4, SIGHUP, false, 0},
        {"runtime error", 3, 0, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path records = bbs_ / "drop" / "PelzoLog.Dat";
        fs::remove_all(records);
        if (c.brokenRecords) fs::create_directories(records);
        else e2e::WriteWhole(records, e2e::PrefRecord("Jane Caller", c.stored));
        WriteDropFiles("2");
        e2e::LiveCaller caller;
        std::string line;
        ASSERT_TRUE(caller.OpenPty(&line));
        // The BBS set the terminal up; the modes stay with it while the
        // caller's end is open (a terminal held open here too would never
        // show the caller's end the door's hang-up).
        int bbsSide = open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(bbsSide, 0);
        const termios cooked = CookedModes(bbsSide);
        ASSERT_EQ(tcsetattr(bbsSide, TCSANOW, &cooked), 0);
        termios before{};
        ASSERT_EQ(tcgetattr(bbsSide, &before), 0);
        close(bbsSide);

        env_["COM1"] = line;
        caller.Start(e2e::BuiltProgram("pelzolog"), {"2", "0"}, env_, root_ / "work");
        if (c.signal) {
            ASSERT_TRUE(caller.Expect(")? ")) << caller.Received() << caller.Errors();
            caller.Signal(c.signal);
        }
        EXPECT_EQ(caller.Wait(), c.exitCode) << caller.Errors();
        bbsSide = open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(bbsSide, 0);
        termios after{};
        ASSERT_EQ(tcgetattr(bbsSide, &after), 0);
        close(bbsSide);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        // Only the hang-up on close is left off, so the caller is not
        // dropped when the door lets go of the line.
        EXPECT_EQ(after.c_cflag | HUPCL, before.c_cflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
}

}  // namespace
