// examples/door32.sh as a Linux BBS runs it: the BBS writes a DOOR32.SYS
// naming the caller's telnet socket, starts the wrapper with the door's
// directory (a copy of the sample BBS), the drop file and the node, and
// afterwards reads the time left back from its DOOR32.SYS. The caller's end
// of the socket pair is this test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/bbs_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kIac = 255, kWill = 251, kTelnetEcho = 1;

class Door32Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = e2e::FreshTestDir("pelzo_door32_");
        fs::copy(fs::path(PELZO_SOURCE_DIR) / "examples" / "bbs", root_ / "door", fs::copy_options::recursive);
        // What the BBS's node 1 had: the sample's own drop files are not used.
        fs::remove(root_ / "door" / "CONFIG.1");
        fs::remove(root_ / "door" / "SXDOOR.1");
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller_), 0);
    }
    void TearDown() override {
        if (caller_[0] >= 0) close(caller_[0]);
        close(caller_[1]);
        fs::remove_all(root_);
    }
    std::string WriteDoor32(const std::string& handle, const std::string& minutes) {
        const std::string path = (root_ / "door32.sys").string();
        std::ofstream(path, std::ios::binary) << "2\r\n" << handle << "\r\n115200\r\nMystic BBS 1.12\r\n4\r\n"
                                              << "Ann Smith\r\nannie\r\n30\r\n" << minutes << "\r\n1\r\n1\r\n";
        return path;
    }
    e2e::RunResult Wrapper(const std::string& drop) {
        return e2e::RunProgram("/bin/bash",
                               {std::string(PELZO_SOURCE_DIR) + "/examples/door32.sh", (root_ / "door").string(),
                                drop, "1", "0"},
                               {{"PATH", "/usr/bin:/bin"}, {"PELZO_BIN", PELZO_BINARY_DIR}}, root_, 60);
    }
    // What reached the caller, once the door has let go of its end.
    std::string CallerReceived() {
        close(caller_[0]);
        caller_[0] = -1;
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(caller_[1], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }

    fs::path root_;
    int caller_[2] = {-1, -1};  // [0] the BBS's, inherited by the door; [1] the caller's
};

// As far as the door goes today: the telnet offers and the banner reach the
// caller over the inherited socket, the caller's record is made under the
// handle from DOOR32.SYS, and the BBS's file comes back with the time left.
TEST_F(Door32Wrapper, LogonOverTheInheritedSocket) {
    const std::string drop = WriteDoor32(std::to_string(caller_[0]), "45");
    const std::string before = e2e::ReadWhole(drop);
    const auto r = Wrapper(drop);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string got = CallerReceived();
    EXPECT_NE(got.find(std::string{char(kIac), char(kWill), char(kTelnetEcho)}), std::string::npos);
    EXPECT_NE(got.find("PelzoLogin v1.1"), std::string::npos) << got;
    EXPECT_EQ(e2e::ReadWhole(root_ / "door" / "PelzoLog.Dat").substr(1, 5), "annie");
    // The door ended without a session end of its own: the time stays.
    EXPECT_EQ(e2e::ReadWhole(drop), before);
}

TEST_F(Door32Wrapper, UnusableDropFileStopsBeforeTheDoor) {
    const std::string drop = WriteDoor32("977", "45");  // no such descriptor
    const auto r = Wrapper(drop);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "dropfile: " + drop +
                         " line 2: expected the caller's telnet socket, but handle 977 is not open\n");
    EXPECT_FALSE(fs::exists(root_ / "door" / "PelzoLog.Dat"));
    EXPECT_FALSE(fs::exists(root_ / "door" / "CONFIG.1"));
}

}  // namespace
