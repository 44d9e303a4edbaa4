// The two modes through the built program with a caller on line (a
// pseudo-terminal named by COM1, or a telnet connection to listen:): the
// configure menu byte for byte, the logon scripts with their door and type
// codes, the Ask prompt, and a whole logon as a BBS runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

using e2e::ReadWhole;

const std::string kEsc = "\x1b[";

class ModesRun : public e2e::BbsFixture {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        config_.SetTextDirs(0, "C:\\BBS\\TEXT");
        config_.SetDoorDirs(0, "C:\\BBS\\DOORS");
        fs::create_directories(bbs_ / "text");
        fs::create_directories(bbs_ / "doors");
        // The command interpreter of the tests: records its arguments and the
        // caller's line it was handed, then runs the batch file as a script.
        e2e::WriteWhole(root_ / "comspec.sh",
                  "#!/bin/bash\n"
                  "echo \"args: $*\" >>\"" + (root_ / "comspec.log").string() + "\"\n"
                  "echo \"COM1=$COM1\" >>\"" + (root_ / "comspec.log").string() + "\"\n"
                  "[ \"$1\" = /C ] || exit 1\n"
                  "shift\n"
                  "[ -f \"$1\" ] || exit 1\n"
                  "exec bash \"$@\"\n");
        chmod((root_ / "comspec.sh").c_str(), 0755);
        env_["COMSPEC"] = (root_ / "comspec.sh").string();
    }
    fs::path Work() const { return root_ / "work"; }
    std::string PrefFile() const { return ReadWhole(bbs_ / "drop" / "PelzoLog.Dat"); }
    void StorePref(int type) { e2e::WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", e2e::PrefRecord("Jane Caller", type)); }
    void Scripts(const std::string& normal, const std::string& shortened = "S\r\n",
                 const std::string& quick = "Q\r\n") {
        e2e::WriteWhole(Work() / "PelzoLog.Cnf", "NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n");
        e2e::WriteWhole(Work() / "NORMAL.SCR", normal);
        e2e::WriteWhole(Work() / "SHORT.SCR", shortened);
        e2e::WriteWhole(Work() / "QUICK.SCR", quick);
    }
    // The door with a caller on a pseudo-terminal.
    void Call(e2e::LiveCaller& caller, const std::string& node, const std::string& mode) {
        std::string line;
        ASSERT_TRUE(caller.OpenPty(&line));
        env_["COM1"] = line;
        WriteDropFiles(node);
        caller.Start(e2e::BuiltProgram("pelzolog"), {node, mode}, env_, Work());
    }
    std::string DoorsRun() const { return ReadWhole(root_ / "comspec.log"); }
};

// What the caller received after the banner line.
std::string AfterBanner(const std::string& received) {
    const std::size_t at = received.find(")-\r\n");
    return at == std::string::npos ? received : received.substr(at + 4);
}

TEST_F(ModesRun, ConfigureMenuWithTheStoredChoiceAndEnter) {
    StorePref(4);
    e2e::LiveCaller caller;
    Call(caller, "1", "1");
    ASSERT_TRUE(caller.Expect(">: " + kEsc + "54D")) << caller.Errors();
    ASSERT_TRUE(caller.Expect(kEsc + "51C")) << "the highlight and the way back to the prompt";
    caller.Send("\r");
    ASSERT_EQ(caller.Wait(), 0) << caller.Errors();
    const std::string white = kEsc + "37m", cyan = kEsc + "36m", magenta = kEsc + "35m", green = kEsc + "32m";
    const std::string menu =
        "\r\n" +
        white + "  (" + magenta + "1" + white + ")" + cyan + " Normal Logon\r\n" +
        "  " + white + "(" + magenta + "2" + white + ")" + cyan + " Shortened Logon\r\n" +
        "  " + white + "(" + magenta + "3" + white + ")" + cyan + " Quick Logon\r\n" +
        "  " + white + "(" + magenta + "4" + white + ")" + cyan + " Ask Logon\r\n" +
        "\r\n" +
        cyan + "Choose Logon: " + white + "(" + magenta + "1" + cyan + "-" + magenta + "4" + white + ")" + cyan +
        "," + white + " (" + magenta + "Enter" + white + ") " + cyan + "to save or " + white + "(" + magenta +
        "Esc" + white + ")" + cyan + " to quit" + white + ">: " +
        // 54 columns back to the fields, two rows up to the Ask line, the
        // highlight, and back to the end of the prompt.
        kEsc + "54D" + kEsc + "2A" + green + ">" + magenta + "4" + green + "<" + white + kEsc + "2B" + kEsc +
        "51C" +
        "Saving\r\n" +
        "\r\n" +
        white + "Thank you for using PelzoLogin v1.1 " + kEsc + "1;36mlogon styles for System/X\r\n" +
        kEsc + "0m";  // the caller's own colours back at the end
    EXPECT_EQ(AfterBanner(caller.Received()), menu);
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 4));  // saved as it was
    EXPECT_EQ(e2e::MessageFilesLeft(Work(), "1"), std::vector<std::string>{});
}

TEST_F(ModesRun, ConfigureMenuMovesTheHighlightAndEscLeavesItUnsaved) {
    StorePref(2);
    e2e::LiveCaller caller;
    Call(caller, "1", "1");
    ASSERT_TRUE(caller.Expect(kEsc + "51C")) << caller.Errors();
    // Letters, other digits, arrows and space draw nothing.
    caller.Send("x9 0" + kEsc + "A");
    EXPECT_EQ(caller.Quiet(1500), "");
    caller.Send("3");
    // The old field back to normal, the new one highlighted.
    ASSERT_TRUE(caller.Expect(kEsc + "54D" + kEsc + "4A" + kEsc + "37m(" + kEsc + "35m2" + kEsc + "37m)" +
                              kEsc + "4B" + kEsc + "51C" + kEsc + "54D" + kEsc + "3A" + kEsc + "32m>" + kEsc +
                              "35m3" + kEsc + "32m<" + kEsc + "37m" + kEsc + "3B" + kEsc + "51C"));
    caller.Send("1");
    ASSERT_TRUE(caller.Expect(kEsc + "5A" + kEsc + "32m>" + kEsc + "35m1"));
    caller.Send("\x1b");
    ASSERT_TRUE(caller.Expect("Aborting\r\n\r\n"));
    ASSERT_TRUE(caller.Expect("Thank you for using PelzoLogin v1.1 "));
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 2));
}

TEST_F(ModesRun, ConfigureMenuSavesTheNewChoice) {
    StorePref(4);
    e2e::LiveCaller caller;
    Call(caller, "1", "1");
    ASSERT_TRUE(caller.Expect(kEsc + "51C"));
    caller.Send("3\r");
    ASSERT_TRUE(caller.Expect("Saving\r\n"));
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 3));
}

TEST_F(ModesRun, ConfigureMenuWithAStoredStyleOutsideTheMenu) {
    // No field is drawn for it (its row would lie above the menu); the first
    // digit highlights its own field and nothing else is redrawn.
    StorePref(7);
    e2e::LiveCaller caller;
    Call(caller, "1", "1");
    const std::string promptEnd = kEsc + "37m>: ";
    ASSERT_TRUE(caller.Expect(promptEnd)) << caller.Errors();
    EXPECT_EQ(caller.Quiet(500), "");
    caller.Send("2");
    ASSERT_TRUE(caller.Expect(kEsc + "51C"));
    EXPECT_EQ(caller.Received().substr(caller.Received().find(promptEnd) + promptEnd.size()),
              kEsc + "54D" + kEsc + "4A" + kEsc + "32m>" + kEsc + "35m2" + kEsc + "32m<" + kEsc + "37m" + kEsc +
                  "4B" + kEsc + "51C");
    caller.Send("\r");
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 2));
}

TEST_F(ModesRun, StoredStylesOutsideOneToThreeAskInLogonMode) {
    for (int style : {0, 4, 5, 255}) {
        SCOPED_TRACE(style);
        StorePref(style);
        Scripts("normal script\r\n");
        e2e::LiveCaller caller;
        Call(caller, "1", "0");
        ASSERT_TRUE(caller.Expect("uick logon")) << caller.Errors();
        caller.Send("\r");
        ASSERT_TRUE(caller.Expect("Normal\r\nnormal script\r\n"));
        EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    }
}

struct ScriptCase {
    const char* name;
    std::string script;
    std::string shown;               // the caller's text after the banner
    std::vector<std::string> doors;  // batch files run, in order
};

// A logon script line by line, with a recorded COMSPEC. The caller's
// stored Normal logon plays it in a local session; what the caller was sent
// is read from the capture file.
TEST_F(ModesRun, ScriptLinesAndTheirCodes) {
    const std::string longLine = std::string(300, 'y') + "@DOOR:LATE@\nnext\n";
    const ScriptCase cases[] = {
        {"DoorInTheMiddle", "Hello @DOOR:NEWS@ world\r\n", "Hello  world\r\n", {"NEWS"}},
        {"DoorWithoutClosingAt", "Before @DOOR:NEWS\r\n", "Before \r\n", {"NEWS"}},
        {"DoorThenTypeOnOneLine", "@DOOR:A@@TYPE:B.TXT@\r\n", "file B\r\n\r\n", {"A"}},
        {"SmallLettersAreText", "@door:news@\r\n", "@DOOR:NEWS@\r\n", {}},
        // The second code is a word code to the colour writer, whose ":B"
        // (a format suffix) goes.
        {"OnlyTheFirstDoorRuns", "@DOOR:A@ and @DOOR:B@\r\n", " and @DOOR@\r\n", {"A"}},
        {"MissingTypeFileShowsTheRest", "@TYPE:NONE.TXT@ rest\r\n", " rest\r\n", {}},
        {"EmptyLineIsShown", "one\r\n\r\ntwo\r\n", "one\r\n\r\ntwo\r\n", {}},
        // Lines from a Linux editor: each code runs before its own line.
        {"LfOnlyLines", "one\n@DOOR:A@two\n@TYPE:B.TXT@three\n", "one\r\ntwo\r\nfile B\r\nthree\r\n", {"A"}},
        // The first 255 characters of a long line; its door code is cut off.
        // A full line of 255 has no room for its line end.
        {"LongLfLineIsCut", longLine, std::string(255, 'y') + "next\r\n", {}},
    };
    e2e::WriteWhole(bbs_ / "text" / "B.TXT", "file B\r\n");
    for (const char* d : {"NEWS", "A", "B"})
        e2e::WriteWhole(bbs_ / "doors" / (std::string(d) + ".Bat"), "echo ran " + std::string(d) + " >>\"" +
                                                                  (root_ / "doors.log").string() + "\"\n");
    info_.SetTerminalType("ASC");
    info_.SetLocalSession(true);
    info_.SetCaptureOn(true);
    WriteDropFiles("1");
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bbs_ / "SXCAP1.CAP");
        fs::remove(root_ / "doors.log");
        fs::remove(root_ / "comspec.log");
        StorePref(1);
        Scripts(c.script);
        const e2e::RunResult r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(AfterBanner(ReadWhole(bbs_ / "SXCAP1.CAP")), c.shown);
        std::string ran;
        for (const auto& d : c.doors) ran += "ran " + d + "\n";
        EXPECT_EQ(ReadWhole(root_ / "doors.log"), ran);
    }
}

TEST_F(ModesRun, DoorCommandLineAndTheLineHandedOver) {
    // The COMSPEC gets /C, the batch file as a host path and the node as
    // typed. COM1 names the child's own terminal, or, the direct way, the
    // caller's line as the door has it. A batch file that is not there is
    // not run; the sysop is told.
    e2e::WriteWhole(bbs_ / "doors" / "NEWS.Bat", "exit 0\n");
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "own terminal");
        fs::remove(root_ / "comspec.log");
        if (direct) env_["PELZO_CHILD_LINE"] = "direct";
        StorePref(1);
        Scripts("@DOOR:NEWS@\r\n@DOOR:MISSING@\r\nend\r\n");
        e2e::LiveCaller caller;
        Call(caller, "1", "0");
        EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
        EXPECT_NE(caller.Received().find("\r\n\r\nend\r\n"), std::string::npos);
        EXPECT_EQ(caller.Errors(), "@DOOR:MISSING not run: no batch file C:\\BBS\\DOORS\\MISSING.Bat\n");
        const std::string ran = DoorsRun();
        const std::string args = "args: /C " + (bbs_ / "doors" / "NEWS.Bat").string() + " 1\nCOM1=";
        ASSERT_EQ(ran.substr(0, args.size()), args);
        const std::string line = ran.substr(args.size());
        if (direct) EXPECT_EQ(line, env_["COM1"] + "\n");
        else EXPECT_TRUE(line.starts_with("/dev/pts/") && line != env_["COM1"] + "\n") << line;
    }
}

TEST_F(ModesRun, AskPromptKeys) {
    struct Case {
        const char* name;
        std::string keys;
        std::string answer;
        std::string script;
    } cases[] = {
        {"SmallQ", "q", "Quick!\r\n", "quick script"},
        {"CapitalQ", "Q", "Quick!\r\n", "quick script"},
        {"SmallS", "s", "Short!\r\n", "short script"},
        {"Enter", "\r", "Normal\r\n", "normal script"},
        {"OtherKeysIgnored", "x1 n", "Normal\r\n", "normal script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorePref(4);
        Scripts("normal script\r\n", "short script\r\n", "quick script\r\n");
        e2e::LiveCaller caller;
        Call(caller, "1", "0");
        const std::string promptEnd = kEsc + "37m)? ";
        ASSERT_TRUE(caller.Expect(promptEnd)) << caller.Errors();
        caller.Quiet(200);  // quiet time: the keys come once the door waits for them, as a caller's do
        caller.Send(c.keys);
        EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
        EXPECT_EQ(AfterBanner(caller.Received()).substr(AfterBanner(caller.Received()).find(promptEnd)),
                  promptEnd + c.answer + c.script + "\r\n" + kEsc + "0m");
        EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 4));  // the answer is not stored
    }
}

TEST_F(ModesRun, MissingScriptsEndWithFileNotFound) {
    WriteDropFiles("1");
    StorePref(3);
    // No PelzoLog.Cnf at all.
    e2e::RunResult r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Runtime error 2"), std::string::npos) << r.err;
    // A PelzoLog.Cnf without a line for the style names no script: the same
    // error, the console is never read.
    e2e::WriteWhole(Work() / "PelzoLog.Cnf", "NORMAL.SCR\r\n");
    r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Runtime error 2 at open script of line 3 of PelzoLog.Cnf"), std::string::npos) << r.err;
    // A line naming a script that is not there.
    e2e::WriteWhole(Work() / "PelzoLog.Cnf", "A\r\nB\r\nQUICK.SCR\r\n");
    r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("QUICK.SCR"), std::string::npos) << r.err;
}

TEST_F(ModesRun, TheSyntaxLineLeavesNoMessageFileWhenTheCallerLeavesAtItsPrompt) {
    // With a page of no lines the message stops at a More prompt, where the
    // caller is gone (standard input at its end): the session ends there.
    info_.SetScreenLines(0);
    info_.SetCaptureOn(true);
    WriteDropFiles("1");
    const e2e::RunResult r = Run({"1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadWhole(bbs_ / "SXCAP1.CAP").find("Syntax: PelzoLog.Exe"), std::string::npos);
    EXPECT_EQ(e2e::MessageFilesLeft(Work(), "1"), std::vector<std::string>{});
}

}  // namespace
