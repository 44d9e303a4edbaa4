// PelzoLog.log, where a sysop reads how each run of the door went: a start
// line and one line for the end (how, and the exit code), or the failure
// that stopped it. In the door's directory, or where PELZO_LOG says ("off":
// none); a log that cannot be written never stops the door.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

const std::string kSquare = "\u25A0 ";  // CP437 FEh as the log shows it
constexpr std::size_t kTimestampWidth = 19;  // "2026-12-25 11:26:01"

// The text after "pelzolog[pid] node N: " of each line the door wrote.
std::vector<std::string> Events(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t head = line.find(" pelzolog[");
        const std::size_t colon = line.find(": ", head);
        if (head == kTimestampWidth && colon != std::string::npos) events.push_back(line.substr(colon + 2));
        else ADD_FAILURE() << "not a line of the door's: " << line;
    }
    return events;
}

class DoorLog : public e2e::BbsFixture {
protected:
    fs::path DefaultLog() const { return root_ / "work" / "PelzoLog.log"; }
    // A headless local session whose caller's stored Quick logon plays a
    // one-line script: the door ends by itself.
    void QuickLocalLogon() {
        info_.SetLocalSession(true);
        env_.erase("COM1");
        WriteDropFiles();
        e2e::WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", e2e::PrefRecord("Jane Caller", 3));
        e2e::WriteWhole(root_ / "work" / "PelzoLog.Cnf", "N.SCR\r\nS.SCR\r\nQUICK.SCR\r\n");
        e2e::WriteWhole(root_ / "work" / "QUICK.SCR", "Straight on.\r\n");
    }
};

TEST_F(DoorLog, EachEndAndFailureHasItsLine) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> args;
        std::string start;  // the start line's COM settings
        std::string end;    // after "end, exit N: " or "failed, exit N: "
        bool failed;
    };
    const Case cases[] = {
        {"the logon to its end", [this] { QuickLocalLogon(); }, {"1", "0"}, "", "logon done", false},
        {"the caller gone at the first prompt", [this] { WriteDropFiles(); }, {"1", "0"},
         ", COM1=stdio", "carrier lost", false},
        {"no time left",
         [this] {
             info_.SetLocalSession(true);
             info_.SetSecondsLeft(0);
             env_.erase("COM1");
             WriteDropFiles();
         },
         {"1", "0"}, "", "time used up", false},
        {"the configure menu's caller gone", [this] { WriteDropFiles(); }, {"1", "1"}, ", COM1=stdio",
         "carrier lost", false},
        {"wrong command line", [this] { WriteDropFiles(); }, {"1"}, ", COM1=stdio",
         "wrong command line, the syntax line shown", true},
        {"SYSTEM not set", [this] { env_.erase("SYSTEM"); }, {"1", "0"}, ", COM1=stdio",
         kSquare + "You Must have enviroment SYSTEM set to point to your bbs path! / " + kSquare +
             "Example: SET SYSTEM=C:\\BBS\\ / " + kSquare +
             "On Linux: export SYSTEM=/srv/bbs   (the directory that holds CONFIG.1)",
         true},
        {"no CONFIG", [] {}, {"1", "0"}, ", COM1=stdio", kSquare + "File Not Found: C:\\BBS\\\\CONFIG.1",
         true},
        {"the port cannot be opened",
         [this] {
             env_["COM1"] = "fd:999";
             WriteDropFiles();
         },
         {"1", "0"}, ", COM1=fd:999",
         kSquare + "Failed to open port: 8906 / COM1, host line \"fd:999\": descriptor 999 is not open", true},
        {"a broken SXDOOR",
         [this] {
             WriteDropFiles();
             fs::resize_file(bbs_ / "drop" / "SXDOOR.1", 1000);
         },
         {"1", "0"}, ", COM1=stdio", "Runtime error 100 at read C:\\BBS\\DROP\\SXDOOR.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        SetUp();
        c.setUp();
        const e2e::RunResult r = Run(c.args);
        std::string args;
        for (const std::string& a : c.args) args += " " + a;
        const std::vector<std::string> want = {
            "start:" + args + c.start,
            (c.failed ? "failed, exit " : "end, exit ") + std::to_string(r.exitCode) + ": " + c.end};
        EXPECT_EQ(Events(e2e::ReadWhole(DefaultLog())), want) << r.err;
    }
}

// The BBS stops the door, the caller's line hangs up, the sysop presses
// Ctrl-C: each while the door waits at a prompt.
TEST_F(DoorLog, SignalsAtAPromptAreNamed) {
    struct Case {
        const char* name;
        int signal;
        int exitCode;
        std::string end;
    } cases[] = {
        {"terminate", SIGTERM, 0, "terminate signal"},
        {"hang-up", SIGHUP, 0, "hang-up signal (carrier lost)"},
        {"interrupt", SIGINT, 128 + SIGINT, "interrupt signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(DefaultLog());
        e2e::LiveCaller caller;
        std::string pty;
        ASSERT_TRUE(caller.OpenPty(&pty));
        env_["COM1"] = pty;
        WriteDropFiles();
        caller.Start(e2e::BuiltProgram("pelzolog"), {"1", "0"}, env_, root_ / "work");
        ASSERT_TRUE(caller.Expect(")? ")) << caller.Errors();
        caller.Signal(c.signal);
        EXPECT_EQ(caller.Wait(), c.signal == SIGINT ? -1 : c.exitCode);
        const std::vector<std::string> events = Events(e2e::ReadWhole(DefaultLog()));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1], "end, exit " + std::to_string(c.exitCode) + ": " + c.end);
    }
}

// PELZO_LOG picks the file, or none; a log that cannot be written changes
// nothing for the door or the caller.
TEST_F(DoorLog, PlaceOfTheLogAndALogThatCannotBeWritten) {
    struct Case {
        const char* name;
        std::string variable;  // empty: unset
        fs::path written;      // empty: no log anywhere
    } cases[] = {
        {"the door's directory", "", root_ / "work" / "PelzoLog.log"},
        {"a file of the sysop's", (root_ / "pelzo.log").string(), root_ / "pelzo.log"},
        {"off", "off", ""},
        {"in a directory that is not there", (root_ / "nowhere" / "pelzo.log").string(), ""},
        {"a directory in its place", (root_ / "work").string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        SetUp();
        QuickLocalLogon();
        if (!c.variable.empty()) env_["PELZO_LOG"] = c.variable;
        const e2e::RunResult r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(e2e::ReadWhole(bbs_ / "drop" / "SXDOOR.1"), "");
        if (!c.written.empty()) {
            EXPECT_EQ(Events(e2e::ReadWhole(c.written)),
                      (std::vector<std::string>{"start: 1 0", "end, exit 0: logon done"}));
        }
        if (c.written != DefaultLog()) {
            EXPECT_FALSE(fs::exists(DefaultLog()));
        }
    }
    // Not writable at all: the sysop's log is read-only (root writes anyway).
    if (geteuid() != 0) {
        fs::remove_all(root_);
        SetUp();
        QuickLocalLogon();
        e2e::WriteWhole(DefaultLog(), "");
        fs::permissions(DefaultLog(), fs::perms::owner_read);
        const e2e::RunResult r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(e2e::ReadWhole(DefaultLog()), "");
    }
}

}  // namespace
