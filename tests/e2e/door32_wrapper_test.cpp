// examples/door32.sh as a Linux BBS runs it: the BBS writes a DOOR32.SYS
// naming the caller's telnet socket, starts the wrapper with the door's
// directory (a copy of the sample BBS), the drop file, the node and the mode,
// and afterwards reads the time left back from its DOOR32.SYS. The caller is
// this test, on the other end of a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03";  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD
constexpr std::size_t kMinutesLine = 8;                  // DOOR32.SYS line 9, 0-based


class Door32Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = e2e::FreshTestDir("pelzo_door32_");
        e2e::CopySampleDoor(root_ / "door");
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        bbsEnd_ = ends[0];  // inherited by the wrapper and the door
        caller_.Adopt(ends[1]);
    }
    void TearDown() override {
        if (bbsEnd_ >= 0) close(bbsEnd_);
        fs::remove_all(root_);
    }
    std::string WriteDoor32(const std::string& handle) {
        const std::string path = (root_ / "door32.sys").string();
        std::ofstream(path, std::ios::binary) << "2\r\n" << handle << "\r\n115200\r\nMystic BBS 1.12\r\n4\r\n"
                                              << "Ann Smith\r\nannie\r\n30\r\n45\r\n1\r\n1\r\n";
        return path;
    }
    // The wrapper started as the BBS starts it; the BBS lets go of its end.
    void StartWrapper(const std::string& drop, const std::string& mode) {
        caller_.Start("/bin/bash",
                      {std::string(PELZO_SOURCE_DIR) + "/examples/door32.sh", (root_ / "door").string(), drop, "1",
                       mode},
                      {{"PATH", "/usr/bin:/bin"}, {"PELZO_BIN", PELZO_BINARY_DIR}}, root_);
        close(bbsEnd_);
        bbsEnd_ = -1;
    }
    std::string Pref() const { return e2e::ReadWhole(root_ / "door" / "PelzoLog.Dat"); }

    fs::path root_;
    int bbsEnd_ = -1;
    e2e::LiveCaller caller_;
};

// The whole logon: telnet offers, banner, the Ask prompt of a new caller
// (the handle from DOOR32.SYS), the normal script with its screens and the
// bulletin door, which writes to the same socket; the door ends by itself,
// so the BBS's file comes back as it was.
TEST_F(Door32Wrapper, WholeLogonOverTheInheritedSocket) {
    const std::string drop = WriteDoor32(std::to_string(bbsEnd_));
    const std::string before = e2e::ReadWhole(drop);
    StartWrapper(drop, "0");
    ASSERT_TRUE(caller_.Expect(kOffers)) << caller_.Errors();
    ASSERT_TRUE(caller_.Expect("PelzoLogin v1.1")) << caller_.Received();
    ASSERT_TRUE(caller_.Expect(")? ")) << caller_.Received();
    caller_.Send("n");
    ASSERT_TRUE(caller_.Expect("welcome back to")) << caller_.Received();
    ASSERT_TRUE(caller_.Expect("More")) << caller_.Received();  // the new files list fills the screen
    caller_.Send("\r");
    ASSERT_TRUE(caller_.Expect("The Pelzo Pit - bulletin for node 1")) << caller_.Received();
    ASSERT_TRUE(caller_.Expect("Press a key at the main menu to begin.")) << caller_.Received();
    EXPECT_EQ(caller_.Wait(), 0) << caller_.Errors();
    EXPECT_EQ(caller_.Errors(), "");
    const std::string pref = Pref();
    ASSERT_EQ(pref.size(), 32u);
    EXPECT_EQ(pref.substr(0, 6), "\x05" "annie");
    EXPECT_EQ(e2e::ReadWhole(drop), before);
}

TEST_F(Door32Wrapper, ConfigureMenuStoresTheCallersChoice) {
    StartWrapper(WriteDoor32(std::to_string(bbsEnd_)), "1");
    ASSERT_TRUE(caller_.Expect("Choose Logon")) << caller_.Errors();
    caller_.Send("3\r");
    ASSERT_TRUE(caller_.Expect("Saving")) << caller_.Received();
    ASSERT_TRUE(caller_.Expect("Thank you for using PelzoLogin")) << caller_.Received();
    EXPECT_EQ(caller_.Wait(), 0) << caller_.Errors();
    ASSERT_EQ(Pref().size(), 32u);
    EXPECT_EQ(Pref()[31], 3);
}

// A caller who hangs up at the prompt: the door ends the session and writes
// the time left into SXDOOR.1, and the wrapper copies it back as minutes.
// The caller stays past the first second, so the time left is no longer the
// 45 whole minutes the BBS wrote.
TEST_F(Door32Wrapper, HangUpCopiesTheTimeLeftBack) {
    const std::string drop = WriteDoor32(std::to_string(bbsEnd_));
    StartWrapper(drop, "0");
    ASSERT_TRUE(caller_.Expect(")? ")) << caller_.Errors();
    caller_.Quiet(1200);
    caller_.HangUp();
    EXPECT_EQ(caller_.Wait(), 0) << caller_.Errors();
    DoorInfoRecord info;
    ASSERT_EQ(ReadDoorInfo((root_ / "door" / "SXDOOR.1").string(), info), 0);
    EXPECT_TRUE(info.CarrierLost());
    EXPECT_LT(info.SecondsLeft(), 45 * 60);
    EXPECT_GT(info.SecondsLeft(), 40 * 60);
    EXPECT_EQ(e2e::DropFileLine(e2e::ReadWhole(drop), kMinutesLine), std::to_string(info.SecondsLeft() / 60));
}

TEST_F(Door32Wrapper, UnusableDropFileStopsBeforeTheDoor) {
    const std::string drop = WriteDoor32("977");  // no such descriptor
    const auto r = e2e::RunProgram("/bin/bash",
                                   {std::string(PELZO_SOURCE_DIR) + "/examples/door32.sh",
                                    (root_ / "door").string(), drop, "1", "0"},
                                   {{"PATH", "/usr/bin:/bin"}, {"PELZO_BIN", PELZO_BINARY_DIR}}, root_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "dropfile: " + drop +
                         " line 2: expected the caller's telnet socket, but handle 977 is not open\n");
    EXPECT_FALSE(fs::exists(root_ / "door" / "PelzoLog.Dat"));
    EXPECT_FALSE(fs::exists(root_ / "door" / "CONFIG.1"));
}

}  // namespace
