// A logon script's door when the command interpreter cannot run it: COMSPEC
// unset, naming nothing, a file that may not be run, or a directory. A
// child program that cannot be started is not reported: the script goes on
// with the rest of its lines and the logon ends as usual.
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

    const struct {
        const char* name;
        const char* comspec;  // nullptr: unset
        std::string value;
    } cases[] = {
        {"unset", nullptr, ""},
        {"names nothing", "x", (root_ / "no-such-interpreter").string()},
        {"not executable", "x", notRunnable.string()},
        {"a directory", "x", root_.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.comspec) env_["COMSPEC"] = c.value;
        else env_.erase("COMSPEC");
        fs::remove(bbs_ / "SXCAP1.CAP");
        // The caller's stored style is Normal: the script plays at once.
        std::string record(32, '\0');
        record[0] = 11;
        record.replace(1, 11, "Jane Caller");
        record[31] = 1;
        std::ofstream(bbs_ / "drop" / "PelzoLog.Dat", std::ios::binary) << record;

        const e2e::RunResult r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string sent = e2e::ReadWhole(bbs_ / "SXCAP1.CAP");
        EXPECT_NE(sent.find("before\r\n\r\nafter\r\n"), std::string::npos) << sent;
    }
}

}  // namespace
