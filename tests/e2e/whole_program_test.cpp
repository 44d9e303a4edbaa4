// The whole program, built, run as a BBS runs it on a
// fixture BBS: the argument count, the logon selector's own drop-file names
// and the caller's preference record.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

class WholeProgram : public e2e::BbsFixture {
protected:
    std::string PrefFile() const { return e2e::ReadWhole(bbs_ / "drop" / "PelzoLog.Dat"); }
    bool LeftInWork(const std::string& name) const { return fs::exists(root_ / "work" / name); }
    std::vector<std::string> MessageFilesLeft() const { return e2e::MessageFilesLeft(root_ / "work", "1"); }
};

TEST_F(WholeProgram, AWrongArgumentCountShowsTheSyntaxLineAndEndsCleanly) {
    // What the caller is sent lands in the capture file too.
    info_.SetCaptureOn(true);
    WriteDropFiles("1");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"1"}, {"1", "0", "extra"}}) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        fs::remove(bbs_ / "SXCAP1.CAP");
        const e2e::RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;  // the door did not run
        EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
        EXPECT_EQ(MessageFilesLeft(), std::vector<std::string>{});
        // The body stops at the syntax line: no caller's record yet.
        EXPECT_FALSE(fs::exists(bbs_ / "drop" / "PelzoLog.Dat"));
        const std::string sent = e2e::ReadWhole(bbs_ / "SXCAP1.CAP");
        const std::size_t banner = sent.find("PelzoLogin v1.1");
        const std::size_t syntax = sent.find("Syntax: PelzoLog.Exe <Node> <Configure> (eg. Pelzolog 2 0)\r\n");
        EXPECT_NE(banner, std::string::npos) << sent;
        EXPECT_NE(syntax, std::string::npos) << sent;
        EXPECT_LT(banner, syntax);
    }
}

// The message file is made in the door's directory, which others may write
// to, under a name of the run's own: what others put there under the old
// name (a link, a file of another door on the node) is neither followed,
// nor cut, nor removed.
// Two doors on one node at once (a BBS that starts the door again before the
// first run ended): each shows and removes a message file of its own.
TEST_F(WholeProgram, TwoDoorsOnOneNodeAtOnceEachShowTheirMessage) {
    WriteDropFiles("1");
    constexpr int kTimes = 30;
    for (int time = 0; time < kTimes; ++time) {
        SCOPED_TRACE("time " + std::to_string(time));
        pid_t doors[2];
        for (int d = 0; d < 2; ++d)
            doors[d] = e2e::StartProgram(e2e::BuiltProgram("pelzolog"), {"1"}, env_, root_ / "work",
                                         root_ / ("door" + std::to_string(d) + ".out"),
                                         root_ / ("door" + std::to_string(d) + ".err"));
        for (int d = 0; d < 2; ++d) {
            ASSERT_GT(doors[d], 0);
            int status = 0;
            ASSERT_EQ(waitpid(doors[d], &status, 0), doors[d]);
            const std::string err = e2e::ReadWhole(root_ / ("door" + std::to_string(d) + ".err"));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;  // the syntax line
            EXPECT_EQ(err.find("Runtime error"), std::string::npos) << err;
        }
        ASSERT_EQ(MessageFilesLeft(), std::vector<std::string>{});
    }
}

TEST_F(WholeProgram, TheMessageFileIsTheRunsOwn) {
    info_.SetCaptureOn(true);
    WriteDropFiles("1");
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, root_ / "work" / "stdout.1");
    std::ofstream(root_ / "work" / "stdout.1.1") << "another door's";
    const e2e::RunResult r = Run({"1"});
    EXPECT_EQ(r.exitCode, 1) << r.err;  // the syntax line
    EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
    EXPECT_NE(e2e::ReadWhole(bbs_ / "SXCAP1.CAP").find("Syntax: PelzoLog.Exe"), std::string::npos);
    EXPECT_EQ(e2e::ReadWhole(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(root_ / "work" / "stdout.1"));
    EXPECT_EQ(e2e::ReadWhole(root_ / "work" / "stdout.1.1"), "another door's");
    std::vector<std::string> left = MessageFilesLeft();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"stdout.1", "stdout.1.1"}));
}

TEST_F(WholeProgram, TheNodeTextIsUsedAsTyped) {
    // The BBS's own files for node 2 are there; the selector wants Config.02.
    WriteDropFiles("2");
    const e2e::RunResult r = Run({"02", "0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Runtime error 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Config.02"), std::string::npos) << r.err;

    ASSERT_EQ(WriteNodeConfig((bbs_ / "Config.02").string(), config_), 0);
    const e2e::RunResult noInfo = Run({"02", "0"});
    EXPECT_EQ(noInfo.exitCode, 2);
    EXPECT_NE(noInfo.err.find("Sxdoor.02"), std::string::npos) << noInfo.err;

    WriteDropFiles("02");
    const e2e::RunResult ok = Run({"02", "0"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 4));
}

TEST_F(WholeProgram, FailedDropFileReadsEndWithTheirErrorCode) {
    struct Case {
        const char* what;
        std::size_t configCut, infoCut;  // bytes removed from the end
        int code;
    };
    const Case cases[] = {
        {"SXDOOR one byte short", 0, 1, 100},
        {"CONFIG one byte short", 1, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(bbs_ / "drop");
        fs::create_directories(bbs_ / "drop");
        WriteDropFiles("1");
        const fs::path config = bbs_ / "CONFIG.1", info = bbs_ / "drop" / "SXDOOR.1";
        fs::resize_file(config, fs::file_size(config) - c.configCut);
        fs::resize_file(info, fs::file_size(info) - c.infoCut);
        const e2e::RunResult r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find("Runtime error " + std::to_string(c.code)), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(bbs_ / "drop" / "PelzoLog.Dat"));
    }
}

TEST_F(WholeProgram, AGoodPairCreatesTheCallersRecordOnce) {
    struct Case {
        const char* what;
        std::string system;
        std::string configName, infoName;
    };
    const Case cases[] = {
        {"as the BBS names them", "C:\\BBS", "CONFIG.", "SXDOOR."},
        {"SYSTEM with a trailing backslash", "C:\\BBS\\", "CONFIG.", "SXDOOR."},
        {"names in small letters", "c:\\bbs", "config.", "sxdoor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(bbs_);
        fs::create_directories(bbs_ / "drop");
        WriteDropFiles("1", c.configName, c.infoName);
        env_["SYSTEM"] = c.system;
        for (const char* mode : {"0", "1", "01"}) {
            SCOPED_TRACE(mode);
            const e2e::RunResult r = Run({"1", mode});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 4));
        }
    }
}

TEST_F(WholeProgram, CallersSharingTheFileGetARecordEach) {
    WriteDropFiles("1");
    ASSERT_EQ(Run({"1", "0"}).exitCode, 0);
    info_.SetUserName("jane caller");
    WriteDropFiles("1");
    ASSERT_EQ(Run({"1", "0"}).exitCode, 0);
    ASSERT_EQ(Run({"1", "1"}).exitCode, 0);
    EXPECT_EQ(PrefFile(), e2e::PrefRecord("Jane Caller", 4) + e2e::PrefRecord("jane caller", 4));
}

}  // namespace
