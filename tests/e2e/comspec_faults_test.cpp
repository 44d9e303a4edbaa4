// A logon script's door when the command interpreter cannot run it: COMSPEC
// unset, empty, naming nothing, a file that may not be run, a directory, or
// a batch file that is not there. The script goes on with the rest of its
// lines and the logon ends as usual; the sysop is told in one line what
// failed (headless, on standard error).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

class ComspecFaults : public e2e::BbsFixture {};

TEST_F(ComspecFaults, ADoorThatCannotStartLeavesTheRestOfTheScript) {
    config_.SetDoorDirs(0, "C:\\BBS\\DOORS");
    fs::create_directories(bbs_ / "doors");
    std::ofstream(bbs_ / "doors" / "NEWS.Bat") << "exit 0\n";
    info_.SetTerminalType("ASC");
    info_.SetLocalSession(true);  // no line whose end would end the session
    env_.erase("COM1");
    info_.SetCaptureOn(true);
    WriteDropFiles("1");
    const fs::path work = root_ / "work";
    std::ofstream(work / "PelzoLog.Cnf", std::ios::binary) << "LOGON.SCR\r\nLOGON.SCR\r\nLOGON.SCR\r\n";
    std::ofstream(work / "LOGON.SCR", std::ios::binary) << "before\r\n@DOOR:NEWS@\r\nafter\r\n";
    const fs::path notRunnable = root_ / "comspec.txt";
    std::ofstream(notRunnable) << "#!/bin/sh\nexit 0\n";
    chmod(notRunnable.c_str(), 0644);

    const fs::path runnable = root_ / "comspec.sh";
    std::ofstream(runnable) << "#!/bin/sh\nexit 0\n";
    chmod(runnable.c_str(), 0755);
    const std::string missing = (root_ / "no-such-interpreter").string();

    const struct {
        const char* name;
        const char* comspec;  // nullptr: unset
        std::string value;
        const char* door;
        std::string told;  // the sysop's line on standard error
    } cases[] = {
        {"unset", nullptr, "", "NEWS", "@DOOR:NEWS not run: COMSPEC is not set\n"},
        {"empty", "x", "", "NEWS", "@DOOR:NEWS not run: COMSPEC is empty\n"},
        {"names nothing", "x", missing, "NEWS", "@DOOR:NEWS not run: COMSPEC \"" + missing + "\" does not exist\n"},
        {"not executable", "x", notRunnable.string(), "NEWS",
         "@DOOR:NEWS not run: COMSPEC \"" + notRunnable.string() + "\" may not be run (no execute permission)\n"},
        {"a directory", "x", root_.string(), "NEWS",
         "@DOOR:NEWS not run: COMSPEC \"" + root_.string() + "\" is a directory\n"},
        {"no batch file", "x", runnable.string(), "GONE",
         "@DOOR:GONE not run: no batch file C:\\BBS\\DOORS\\GONE.Bat\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.comspec) env_["COMSPEC"] = c.value;
        else env_.erase("COMSPEC");
        std::ofstream(work / "LOGON.SCR", std::ios::binary)
            << "before\r\n@DOOR:" << c.door << "@\r\nafter\r\n";
        fs::remove(bbs_ / "SXCAP1.CAP");
        // The caller's stored style is Normal: the script plays at once.
        std::string record(32, '\0');
        record[0] = 11;
        record.replace(1, 11, "Jane Caller");
        record[31] = 1;
        std::ofstream(bbs_ / "drop" / "PelzoLog.Dat", std::ios::binary) << record;

        const e2e::RunResult r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.told);
        const std::string sent = e2e::ReadWhole(bbs_ / "SXCAP1.CAP");
        EXPECT_NE(sent.find("before\r\n\r\nafter\r\n"), std::string::npos) << sent;
    }
}

}  // namespace
