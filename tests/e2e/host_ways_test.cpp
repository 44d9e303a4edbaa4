// The door under a BBS host of today, as ENiGMA runs its doors: every door on
// a pty of its own, with the DOOR32.SYS it writes (telnet, handle -1) and the
// caller on that pty ("io: stdio"), or the caller offered on a TCP port on
// loopback that the door connects to ("io: socket", plain bytes) while the
// pty stays unread. Through examples/door32.sh, from the start to the time
// copied back, with the log the sysop reads afterwards.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMinutesLine = 8;  // DOOR32.SYS line 9, 0-based
using e2e::DropFileLine;

class HostWays : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = e2e::FreshTestDir("pelzo_hosts_");
        e2e::CopySampleDoor(root_ / "door");
        fs::copy_file(fs::path(PELZO_SOURCE_DIR) / "tests" / "e2e" / "dropfiles" / "enigma-DOOR32.SYS", Drop());
    }
    void TearDown() override {
        if (listener_ >= 0) close(listener_);
        fs::remove_all(root_);
    }
    std::string Drop() const { return (root_ / "DOOR32.SYS").string(); }
    std::string Log() const { return e2e::ReadWhole(root_ / "door" / "PelzoLog.log"); }

    // The port a host offers the caller on, as ENiGMA's {srvPort}.
    int Listen() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        return ntohs(a.sin_port);
    }

    // The wrapper as the host's menu entry starts it, on the pty `terminal`.
    void Start(e2e::LiveCaller& on, const std::string& terminal, const std::vector<std::string>& options) {
        std::vector<std::string> args = {std::string(PELZO_SOURCE_DIR) + "/examples/door32.sh"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {(root_ / "door").string(), Drop(), "1", "0"});
        on.StartOn(terminal, "/bin/bash", args,
                   {{"PATH", "/usr/bin:/bin"}, {"PELZO_BIN", PELZO_BINARY_DIR}, {"TERM", "xterm"},
                    {"LINES", "25"}, {"COLUMNS", "80"}},
                   root_);
    }

    // The socket way started: the host's pty (read by hostPty, as nobody
    // reads it under a host) and the door's connection taken by caller.
    void StartSocketWay(e2e::LiveCaller& hostPty, e2e::LiveCaller& caller, std::vector<std::string> options = {}) {
        const int port = Listen();
        ASSERT_NE(port, 0);
        std::string pty;
        ASSERT_TRUE(hostPty.OpenPty(&pty));
        setting_ = "connect:" + std::to_string(port);
        options.insert(options.end(), {"--line", setting_});
        Start(caller, pty, options);
        ASSERT_TRUE(caller.Answer(listener_)) << Log();
    }

    // The normal logon of a new caller from the Ask prompt to its end.
    static void PlayLogon(e2e::LiveCaller& caller) {
        ASSERT_TRUE(caller.Expect("PelzoLogin v1.1")) << caller.Received();
        ASSERT_TRUE(caller.Expect(")? ")) << caller.Received();
        caller.Send("n");
        ASSERT_TRUE(caller.Expect("More")) << caller.Received();  // the new files list fills the screen
        caller.Send("\r");
        ASSERT_TRUE(caller.Expect("The Pelzo Pit - bulletin for node 1")) << caller.Received();
        ASSERT_TRUE(caller.Expect("Press a key at the main menu to begin.")) << caller.Received();
    }

    fs::path root_;
    int listener_ = -1;
    std::string setting_;  // the socket way's COM1
};

// "io: stdio" with DOOR32.SYS: the bridge finds the pty on standard input
// and says so in one line, then the whole logon runs on that pty.
TEST_F(HostWays, Door32OnThePtyIsTheCallerOnStandardInputAndOutput) {
    e2e::LiveCaller caller;
    std::string pty;
    ASSERT_TRUE(caller.OpenPty(&pty));
    Start(caller, pty, {});
    ASSERT_TRUE(caller.Expect("dropfile: " + Drop() +
                              " line 2: handle -1 names no descriptor, and standard input is a terminal: the "
                              "caller is taken to be on standard input and output (stdio)"))
        << caller.Received();
    PlayLogon(caller);
    EXPECT_EQ(caller.Wait(), 0);
    EXPECT_EQ(DropFileLine(e2e::ReadWhole(Drop()), kMinutesLine), "546");
    const std::string log = Log();
    EXPECT_NE(log.find("dropfile["), std::string::npos) << log;
    EXPECT_NE(log.find("start: 1 0, COM1=stdio\n"), std::string::npos) << log;
    EXPECT_NE(log.find("end, exit 0: logon done\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": end: 546 minutes left, written back into " + Drop() + "\n"), std::string::npos) << log;
}

// "io: socket": the door connects to the host's port and carries plain
// bytes (no telnet offers); the pty the host gave it gets nothing, since the
// door runs headless there. The door's end closes the connection.
TEST_F(HostWays, SocketWayRunsTheLogonOverTheConnectionHeadless) {
    e2e::LiveCaller hostPty, caller;
    ASSERT_NO_FATAL_FAILURE(StartSocketWay(hostPty, caller));
    PlayLogon(caller);
    EXPECT_EQ(caller.Received().find('\xff'), std::string::npos) << "telnet bytes on a plain line";
    EXPECT_EQ(caller.Wait(), 0);
    EXPECT_TRUE(caller.PeerClosed());
    EXPECT_EQ(hostPty.Quiet(200), "");
    EXPECT_NE(Log().find("start: 1 0, COM1=" + setting_ + "\n"), std::string::npos) << Log();
}

// The caller leaves at the prompt: the host closes its end, the door sees
// the carrier drop, and the time left goes back into DOOR32.SYS.
TEST_F(HostWays, SocketWayCallerWhoHangsUpEndsTheSession) {
    e2e::LiveCaller hostPty, caller;
    ASSERT_NO_FATAL_FAILURE(StartSocketWay(hostPty, caller));
    ASSERT_TRUE(caller.Expect(")? ")) << caller.Received();
    caller.HangUp();
    EXPECT_EQ(caller.Wait(), 0);
    DoorInfoRecord info;
    ASSERT_EQ(ReadDoorInfo((root_ / "door" / "SXDOOR.1").string(), info), 0);
    EXPECT_TRUE(info.CarrierLost());
    EXPECT_EQ(DropFileLine(e2e::ReadWhole(Drop()), kMinutesLine), std::to_string(info.SecondsLeft() / 60));
    EXPECT_NE(Log().find("end, exit 0: carrier lost\n"), std::string::npos) << Log();
}

// The sysop who wants the screen on that terminal asks for it.
TEST_F(HostWays, ScreenOptionDrawsTheSysopsScreenOnTheTerminal) {
    e2e::LiveCaller hostPty, caller;
    ASSERT_NO_FATAL_FAILURE(StartSocketWay(hostPty, caller, {"--screen"}));
    ASSERT_TRUE(caller.Expect(")? ")) << caller.Received();
    EXPECT_TRUE(hostPty.Expect("PelzoLogin v1.1")) << hostPty.Received();
    caller.HangUp();
    EXPECT_EQ(caller.Wait(), 0);
}

}  // namespace
