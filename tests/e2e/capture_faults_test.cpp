// The capture file meeting a full disk, through the built program: the door
// ends with the disk-write runtime error and touches no other file. A file
// size limit on the door (prlimit) stands in for the full disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

class CaptureFaults : public e2e::BbsFixture {};

TEST_F(CaptureFaults, DiskFullWhileCapturingEndsWithError101AndTouchesNothingElse) {
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
    constexpr int kLimit = 4096;
    info_.SetCaptureOn(true);
    WriteDropFiles();
    // The capture file has room for less than one 128-byte block.
    const std::string old(kLimit - 20, 'o');
    std::ofstream(bbs_ / "SXCAP1.CAP", std::ios::binary) << old;
    const std::string config = e2e::ReadWhole(bbs_ / "CONFIG.1");
    const std::string info = e2e::ReadWhole(bbs_ / "drop" / "SXDOOR.1");

    // Three arguments: the banner and the syntax line go to the caller.
    const e2e::RunResult r =
        e2e::RunProgram("/usr/bin/prlimit", {"--fsize=" + std::to_string(kLimit), "--", e2e::BuiltProgram("pelzolog"),
                                             "1", "0", "extra"},
                        env_, root_ / "work");
    EXPECT_EQ(r.exitCode, 101) << r.err;
    EXPECT_NE(r.err.find("Runtime error 101 at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SXCAP1.CAP"), std::string::npos) << r.err;
    // The old capture text is still there, the drop files as they were, and
    // nothing else was made.
    EXPECT_EQ(e2e::ReadWhole(bbs_ / "SXCAP1.CAP").substr(0, old.size()), old);
    EXPECT_EQ(e2e::ReadWhole(bbs_ / "CONFIG.1"), config);
    EXPECT_EQ(e2e::ReadWhole(bbs_ / "drop" / "SXDOOR.1"), info);
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(bbs_)) made.insert(fs::relative(e.path(), bbs_).string());
    EXPECT_EQ(made, (std::set<std::string>{"CONFIG.1", "SXCAP1.CAP", "drop", "drop/SXDOOR.1"}));
}

}  // namespace
