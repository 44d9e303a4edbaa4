// The caller hanging up wherever the door waits or talks: at the Ask
// prompt, the configure menu, a More prompt, the pause of a Ctrl-A, and in
// the middle of a long shown file. Everywhere the session ends as on a
// carrier loss: exit code 0, the caller's record written back with
// CarrierLost set and the time left; a file shown without prompts sees the
// loss at its next look for Ctrl-C, as a prompt would. PelzoLog.Dat stays
// whole and no message file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

class HangUpAtPrompts : public e2e::BbsFixture {};

TEST_F(HangUpAtPrompts, EveryWaitEndsAsACarrierLoss) {
    config_.SetTextDirs(0, "C:\\BBS\\TEXT");
    info_.SetScreenLines(5);
    fs::create_directories(bbs_ / "text");
    std::string news, longFile;
    for (int i = 1; i <= 12; ++i) news += "@X0Bnews line " + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 20000; ++i) longFile += "@X0Along line " + std::to_string(i) + "\r\n";
    e2e::WriteWhole(bbs_ / "text" / "NEWS.TXT", news);
    e2e::WriteWhole(bbs_ / "text" / "LONG.TXT", longFile);
    e2e::WriteWhole(root_ / "work" / "PelzoLog.Cnf", "NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n");
    e2e::WriteWhole(root_ / "work" / "NORMAL.SCR", "@X0EWelcome.\r\n@TYPE:NEWS.TXT@\r\nBye.\r\n");
    e2e::WriteWhole(root_ / "work" / "SHORT.SCR", "Wait for it\x01 now.\r\nBye.\r\n");
    e2e::WriteWhole(root_ / "work" / "QUICK.SCR", "@TYPE:LONG.TXT@\r\nBye.\r\n");

    const struct {
        const char* name;
        const char* mode;
        int stored;                // the caller's stored style
        std::string answer;        // sent once `waitFor` has come
        std::string waitFor, then;  // hang up once `then` has come after the answer
    } cases[] = {
        {"AskPrompt", "0", 4, "", ")? ", ""},
        {"ConfigureMenu", "1", 2, "", ">: ", ""},
        {"MorePromptInAShownFile", "0", 1, "", "More", ""},
        {"PauseOfACtrlA", "0", 2, "", "Wait for it", ""},
        {"MiddleOfALongShownFile", "0", 3, "ns\r", "More", "long line 100\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", e2e::PrefRecord("Jane Caller", c.stored));
        WriteDropFiles("2");
        e2e::LiveCaller caller;
        std::string line;
        ASSERT_TRUE(caller.OpenPty(&line));
        env_["COM1"] = line;
        caller.Start(e2e::BuiltProgram("pelzolog"), {"2", c.mode}, env_, root_ / "work");
        ASSERT_TRUE(caller.Expect(c.waitFor)) << caller.Received() << caller.Errors();
        if (!c.answer.empty()) {
            caller.Send(c.answer);
            ASSERT_TRUE(caller.Expect(c.then)) << caller.Errors();
        }
        caller.HangUp();
        EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
        DoorInfoRecord back;
        ASSERT_EQ(ReadDoorInfo((bbs_ / "drop" / "SXDOOR.2").string(), back), 0);
        EXPECT_TRUE(back.CarrierLost());
        EXPECT_GT(back.SecondsLeft(), 3500);
        EXPECT_EQ(e2e::ReadWhole(bbs_ / "drop" / "PelzoLog.Dat"), e2e::PrefRecord("Jane Caller", c.stored));
        EXPECT_EQ(e2e::MessageFilesLeft(root_ / "work", "2"), std::vector<std::string>{});
    }
}

}  // namespace
