// The door session's start-up through the built program, run as a BBS runs a
// door: node arguments, SYSTEM, the drop files, the port, the capture file.
// Headless (standard output is not a terminal), so the local messages also
// reach standard error, which is what a BBS logs and what is checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/startup_run.h"

namespace fs = std::filesystem;
using startup_test::ReadWhole;
using startup_test::RunProgram;

namespace {

const std::string kSquare = "\u25A0 ";  // CP437 FEh as the log shows it

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pelzo_startup_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        bbs_ = root_ / "c" / "bbs";
        fs::create_directories(bbs_ / "drop");
        fs::create_directories(root_ / "work");
        config_.SetDropDir("c:\\bbs\\drop");
        config_.SetCaptureDir("C:\\BBS");
        config_.SetComPort(1);
        info_.SetUserName("Jane Caller");
        info_.SetSecondsLeft(3600);
        info_.SetLocalSession(true);
        info_.SetStatusLineOn(true);
        info_.SetTerminalType("ANS");
        info_.SetConnectSpeed(38400);
        env_ = {{"DRIVE_C", (root_ / "c").string()}, {"SYSTEM", "c:\\bbs"}};
    }
    void TearDown() override { fs::remove_all(root_); }

    void WriteDropFiles(int node = 1) {
        const std::string n = std::to_string(node);
        ASSERT_EQ(WriteNodeConfig((bbs_ / ("CONFIG." + n)).string(), config_), 0);
        ASSERT_EQ(WriteDoorInfo((bbs_ / "drop" / ("SXDOOR." + n)).string(), info_), 0);
    }
    startup_test::RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(args, env_, root_ / "work");
    }

    fs::path root_, bbs_;
    NodeConfigRecord config_;
    DoorInfoRecord info_;
    std::map<std::string, std::string> env_;
};

TEST_F(StartupTest, NodeArgumentsAreCheckedFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "Usage  : DOORNAME <Node Number>\n"},
        {{"0", "0"}, kSquare + "Invalid Node Number!\n"},
        {{"256", "0"}, kSquare + "Invalid Node Number!\n"},
        {{"-3", "0"}, kSquare + "Invalid Node Number!\n"},
        {{"abc", "0"}, kSquare + "Invalid Node Number!\n"},
        {{"1x", "0"}, kSquare + "Invalid Node Number!\n"},
        {{"$100"}, kSquare + "Invalid Node Number!\n"},
        // Accepted: the door reads CONFIG.<the number>, none of which exists.
        {{"255", "0"}, kSquare + "File Not Found: C:\\BBS\\\\CONFIG.255\n"},
        {{"007", "0"}, kSquare + "File Not Found: C:\\BBS\\\\CONFIG.7\n"},
        {{"$0A", "0"}, kSquare + "File Not Found: C:\\BBS\\\\CONFIG.10\n"},
        {{"+12"}, kSquare + "File Not Found: C:\\BBS\\\\CONFIG.12\n"},
    };
    for (const Case& k : cases) {
        std::string shown;
        for (const auto& a : k.args) shown += a + " ";
        SCOPED_TRACE(shown);
        auto r = Run(k.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, k.message);
        EXPECT_EQ(r.out, "");  // nothing for the caller or the terminal
    }
}

TEST_F(StartupTest, SystemMustBeSet) {
    const std::string message = kSquare + "You Must have enviroment SYSTEM set to point to your bbs path!\n" +
                                kSquare + "Example: SET SYSTEM=C:\\BBS\\\n";
    WriteDropFiles();
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        auto env = env_;
        if (value) env["SYSTEM"] = value;
        else env.erase("SYSTEM");
        auto r = RunProgram({"1", "0"}, env, root_ / "work");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, message);
    }
}

TEST_F(StartupTest, MissingDropFilesAreNamedInUpperCase) {
    env_["SYSTEM"] = "c:\\bbs";
    auto r = Run({"3", "0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kSquare + "File Not Found: C:\\BBS\\\\CONFIG.3\n");

    ASSERT_EQ(WriteNodeConfig((bbs_ / "CONFIG.3").string(), config_), 0);
    r = Run({"3", "0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kSquare + "File Not Found: C:\\BBS\\DROP\\SXDOOR.3\n");
}

TEST_F(StartupTest, SystemWithOrWithoutTrailingBackslashFindsTheSameFiles) {
    info_.SetCaptureOn(true);
    WriteDropFiles();
    for (const char* system : {"c:\\bbs", "c:\\bbs\\", "C:\\BBS", "C:/bbs/"}) {
        SCOPED_TRACE(system);
        fs::remove(bbs_ / "SXCAP1.CAP");
        env_["SYSTEM"] = system;
        auto r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // The session ran: the banner reached the capture file.
        EXPECT_NE(ReadWhole(bbs_ / "SXCAP1.CAP").find("PelzoLogin v1.1"), std::string::npos);
    }
}

TEST_F(StartupTest, PortThatCannotBeOpenedShowsTheErrorNumber) {
    info_.SetLocalSession(false);
    WriteDropFiles();
    env_["COM1"] = (root_ / "no-such-device").string();
    auto r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kSquare + "Failed to open port: 8906\n");  // nothing answers like a UART
    EXPECT_EQ(r.out, "");
}

TEST_F(StartupTest, CaptureContinuesAnOldFileInPlaceOfItsCtrlZ) {
    info_.SetCaptureOn(true);
    WriteDropFiles();
    {
        std::ofstream old(bbs_ / "SXCAP1.CAP", std::ios::binary);
        old << "old text\x1A";
    }
    auto r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::string capture = ReadWhole(bbs_ / "SXCAP1.CAP");
    EXPECT_EQ(capture.rfind("old text\r\n", 0), 0u) << capture;  // the blank line follows directly
    EXPECT_EQ(capture.find('\x1A'), std::string::npos);
    EXPECT_NE(capture.find("PelzoLogin v1.1"), std::string::npos);
}

TEST_F(StartupTest, BrokenDropFileEndsWithTheRuntimeError) {
    WriteDropFiles();
    fs::resize_file(bbs_ / "drop" / "SXDOOR.1", 1000);
    auto r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_NE(r.err.find("Runtime error 100"), std::string::npos) << r.err;
}

}  // namespace
