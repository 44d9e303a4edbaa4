// A whole logon as a BBS runs it: node 2, mode 0, the caller on line (a
// pseudo-terminal, then a telnet connection to listen:) answers the Ask
// prompt and the More prompts; the script shows a screen file and runs a
// door batch file whose child program writes to the caller through the line
// it was handed. The door ends with 0, the preference file holds the caller,
// no message file stdout.2.* is left, and a caller who hangs up while the
// child runs is noticed when it returns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

using e2e::ReadWhole;

enum class Line { Pty, Telnet };

class Logon : public e2e::BbsFixture, public ::testing::WithParamInterface<Line> {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        config_.SetTextDirs(0, "C:\\BBS\\TEXT");
        config_.SetDoorDirs(0, "C:\\BBS\\DOORS");
        info_.SetScreenLines(5);
        fs::create_directories(bbs_ / "text");
        fs::create_directories(bbs_ / "doors");
        std::string news;
        for (int i = 1; i <= 12; ++i) news += "@X0Bnews line " + std::to_string(i) + "\r\n";
        e2e::WriteWhole(bbs_ / "text" / "NEWS.TXT", news);
        e2e::WriteWhole(root_ / "work" / "PelzoLog.Cnf", "NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n");
        e2e::WriteWhole(root_ / "work" / "NORMAL.SCR",
                  "@X0EWelcome to the fixture BBS.\r\n@TYPE:NEWS.TXT@\r\nThe bulletin was above.@DOOR:BULL@\r\nBye.\r\n");
        // The bulletin door: another program that reaches the caller through
        // the line named in COM1 (a device path or an inherited socket).
        e2e::WriteWhole(bbs_ / "doors" / "BULL.Bat",
                  "case \"$COM1\" in\n"
                  "  fd:* | telnet:fd:*) exec 3>&\"${COM1##*:}\" ;;\n"
                  "  *) exec 3>\"$COM1\" ;;\n"
                  "esac\n"
                  "printf 'BULLETIN for node %s\\r\\n' \"$1\" >&3\n"
                  "[ -n \"$BULL_WAIT\" ] && sleep \"$BULL_WAIT\"\n"
                  "exit 0\n");
        e2e::WriteWhole(root_ / "comspec.sh", "#!/bin/bash\nshift\nexec bash \"$@\"\n");
        chmod((root_ / "comspec.sh").c_str(), 0755);
        env_["COMSPEC"] = (root_ / "comspec.sh").string();
        WriteDropFiles("2");
    }

    // Starts the door on node 2 in mode 0 with the caller on the line.
    void Start(e2e::LiveCaller& caller) {
        if (GetParam() == Line::Pty) {
            std::string line;
            ASSERT_TRUE(caller.OpenPty(&line));
            env_["COM1"] = line;
            caller.Start(e2e::BuiltProgram("pelzolog"), {"2", "0"}, env_, root_ / "work");
            return;
        }
        std::mt19937 random(static_cast<unsigned>(getpid()));
        const int port = 20000 + static_cast<int>(random() % 30000);
        env_["COM1"] = "listen:" + std::to_string(port);
        caller.Start(e2e::BuiltProgram("pelzolog"), {"2", "0"}, env_, root_ / "work");
        ASSERT_TRUE(caller.Dial(port)) << caller.Errors();
    }

    std::string PrefFile() const { return ReadWhole(bbs_ / "drop" / "PelzoLog.Dat"); }
};

TEST_P(Logon, TheCallerAnswersAndTheDoorRunsAndReturns) {
    e2e::LiveCaller caller;
    Start(caller);
    ASSERT_TRUE(caller.Expect("uick logon")) << caller.Errors();
    ASSERT_TRUE(caller.Expect(")? ")) << caller.Errors();
    caller.Send("n");
    ASSERT_TRUE(caller.Expect("news line 5\r\n"));
    ASSERT_TRUE(caller.Expect("More")) << caller.Received();
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("news line 10\r\n"));
    ASSERT_TRUE(caller.Expect("More"));
    caller.Send("y\r");
    ASSERT_TRUE(caller.Expect("Bye.\r\n")) << caller.Received();
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();

    const std::string& got = caller.Received();
    EXPECT_NE(got.find("Normal\r\n"), std::string::npos);
    // Everything the door had sent was on the line before the child wrote;
    // the rest of the script's line came after the child returned.
    const std::size_t news = got.find("news line 12\r\n"), bulletin = got.find("BULLETIN for node 2\r\n"),
                      after = got.find("The bulletin was above.");
    ASSERT_NE(bulletin, std::string::npos) << got << caller.Errors();
    EXPECT_LT(news, bulletin);
    EXPECT_LT(bulletin, after);
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 4));
    EXPECT_EQ(e2e::MessageFilesLeft(root_ / "work", "2"), std::vector<std::string>{});
    // A normal end writes nothing back.
    DoorInfoRecord info;
    ASSERT_EQ(ReadDoorInfo((bbs_ / "drop" / "SXDOOR.2").string(), info), 0);
    EXPECT_FALSE(info.CarrierLost());
    EXPECT_EQ(info.SecondsLeft(), 3600);
}

TEST_P(Logon, AHangUpDuringTheDoorIsNoticedWhenItReturns) {
    env_["BULL_WAIT"] = "1";
    e2e::LiveCaller caller;
    Start(caller);
    ASSERT_TRUE(caller.Expect(")? ")) << caller.Errors();
    caller.Send("n");
    ASSERT_TRUE(caller.Expect("More"));
    caller.Send("ns\r");
    ASSERT_TRUE(caller.Expect("BULLETIN for node 2\r\n")) << caller.Received();
    caller.HangUp();
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    // The session end wrote the caller's record back with the carrier lost.
    DoorInfoRecord info;
    ASSERT_EQ(ReadDoorInfo((bbs_ / "drop" / "SXDOOR.2").string(), info), 0);
    EXPECT_TRUE(info.CarrierLost());
    EXPECT_EQ(e2e::MessageFilesLeft(root_ / "work", "2"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lines, Logon, ::testing::Values(Line::Pty, Line::Telnet),
                         [](const ::testing::TestParamInfo<Line>& i) {
                             return i.param == Line::Pty ? std::string("PseudoTerminal") : std::string("Telnet");
                         });

}  // namespace
