// The door session's start-up through the built program, run as a BBS runs a
// door: node arguments, SYSTEM, the drop files, the port, the capture file.
// Headless (standard output is not a terminal), so the local messages also
// reach standard error, which is what a BBS logs and what is checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "platform/dos/runtime_error.h"
#include "support/busy_port.h"
#include "support/free_port.h"

namespace fs = std::filesystem;
using e2e::ReadWhole;

namespace {

const std::string kSquare = "\u25A0 ";  // CP437 FEh as the log shows it

// Sysops often write the BBS in small letters (SYSTEM=c:\bbs): the messages
// show the directory upper-cased.
class StartupTest : public e2e::BbsFixture {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        config_.SetDropDir("c:\\bbs\\drop");
        env_["SYSTEM"] = "c:\\bbs";
    }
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
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, k.message);
        EXPECT_EQ(r.out, "");  // nothing for the caller or the terminal
    }
}

// A sysop's first questions are answered on standard output, before any
// drop file is looked for; anything else in the first place is a node text.
TEST_F(StartupTest, HelpAndVersionAnswerBeforeTheNodeCheck) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string outStart, err;
    } cases[] = {
        {"help", {"--help"}, "usage: pelzolog <node> <mode>\n", ""},
        {"version", {"--version"}, "pelzolog (PelzoLogin) 1.1\n", ""},
        {"version with more arguments", {"--version", "0"}, "pelzolog (PelzoLogin) 1.1\n", ""},
        {"a short option is a node text", {"-h", "0"}, "", kSquare + "Invalid Node Number!\n"},
        {"help in second place", {"1", "--help"}, "", kSquare + "File Not Found: C:\\BBS\\\\CONFIG.1\n"},
        {"a longer word is a node text", {"--helpme", "0"}, "", kSquare + "Invalid Node Number!\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = Run(k.args);
        EXPECT_EQ(r.exitCode, k.err.empty() ? 0 : 1);
        if (k.outStart.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(r.out.starts_with(k.outStart)) << r.out;
        }
        EXPECT_EQ(r.err, k.err);
    }
    EXPECT_FALSE(fs::exists(root_ / "work" / "stdout.--help"));
}

TEST_F(StartupTest, SystemMustBeSet) {
    const std::string message = kSquare + "You Must have enviroment SYSTEM set to point to your bbs path!\n" +
                                kSquare + "Example: SET SYSTEM=C:\\BBS\\\n" + kSquare +
                                "On Linux: export SYSTEM=/srv/bbs   (the directory that holds CONFIG.1)\n";
    WriteDropFiles();
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        auto env = env_;
        if (value) env["SYSTEM"] = value;
        else env.erase("SYSTEM");
        auto r = e2e::RunProgram(e2e::BuiltProgram("pelzolog"), {"1", "0"}, env, root_ / "work");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, message);
    }
}

TEST_F(StartupTest, MissingDropFilesAreNamedInUpperCase) {
    env_["SYSTEM"] = "c:\\bbs";
    auto r = Run({"3", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kSquare + "File Not Found: C:\\BBS\\\\CONFIG.3\n");

    ASSERT_EQ(WriteNodeConfig((bbs_ / "CONFIG.3").string(), config_), 0);
    r = Run({"3", "0"});
    EXPECT_EQ(r.exitCode, 1);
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

// The error number stays as it always was; the line below it tells the sysop
// which COM port, which host line setting and what went wrong.
TEST_F(StartupTest, PortThatCannotBeOpenedNamesTheHostLineAndTheReason) {
    info_.SetLocalSession(false);
    WriteDropFiles();
    const fs::path plainFile = root_ / "plain-file";
    std::ofstream(plainFile) << "not a port";
    const support::BusyPort holder;
    ASSERT_NE(holder.Port(), 0);
    const std::string busy = "listen:" + std::to_string(holder.Port());
    const int closedPort = support::FreePort();

    struct Case {
        const char* name;
        std::string setting, reason;
    };
    const Case cases[] = {
        {"garbage", "bogus", "neither a device path nor stdio, fd:N, telnet:fd:N, listen:PORT or connect:PORT"},
        {"descriptor not open", "fd:999", "descriptor 999 is not open"},
        {"descriptor not a number", "fd:x", "not a descriptor number"},
        {"telnet descriptor not a socket", "telnet:fd:0", "descriptor 0 is not a socket"},
        {"listen port not a number", "listen:abc", "not a TCP port number from 1 to 65535"},
        {"listen port too large", "listen:99999", "not a TCP port number from 1 to 65535"},
        {"missing device", (root_ / "no-such-device").string(), "No such file or directory"},
        {"regular file", plainFile.string(), "not a serial port or terminal"},
        {"port already in use", busy, "cannot listen on 127.0.0.1:" + busy.substr(7) + ": Address already in use"},
        {"empty setting", "", "empty setting"},
        {"connect port not a number", "connect:abc",
         "expected connect:PORT or connect:HOST:PORT, the port from 1 to 65535"},
        {"connect host by name", "connect:bbs.example:2000",
         "cannot connect to bbs.example:2000: give the host as an address (127.0.0.1, [::1])"},
        {"nobody at the host's port", "connect:" + std::to_string(closedPort),
         "cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_["COM1"] = c.setting;
        auto r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, kSquare + "Failed to open port: 8906\n" + "COM1, host line \"" + c.setting + "\": " +
                             c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A configuration that names a port the serial layer cannot have never gets
// as far as a host line.
TEST_F(StartupTest, PortOutsideTheSerialLayerIsNamed) {
    info_.SetLocalSession(false);
    config_.SetComPort(9);
    WriteDropFiles();
    auto r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kSquare + "Failed to open port: 8907\nCOM9: the serial layer knows COM1 to COM8 only\n");
}

// Names from the drop files and the environment reach the log as text: an
// escape sequence in them must not clear or retitle the sysop's terminal.
TEST_F(StartupTest, ControlBytesInNamesReachStandardErrorAsEscapes) {
    {
        env_["SYSTEM"] = "c:\\bbs\x1b[2J";
        auto r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, kSquare + "File Not Found: C:\\BBS\\x1b[2J\\\\CONFIG.1\n");
        env_["SYSTEM"] = "c:\\bbs";
    }
    {
        config_.SetDropDir("c:\\bbs\\drop\x1b]0;owned\x07");
        WriteDropFiles();
        auto r = Run({"1", "0"});
        EXPECT_EQ(r.err, kSquare + "File Not Found: C:\\BBS\\DROP\\x1b]0;OWNED\\x07\\SXDOOR.1\n");
    }
    {
        config_.SetDropDir("c:\\bbs\\drop");
        config_.SetCaptureDir("c:\\no\x1b[2Jcap");
        info_.SetCaptureOn(true);
        WriteDropFiles();
        auto r = Run({"1", "0"});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.err, "Runtime error 3 at open capture c:\\no\\x1b[2Jcap\\SXCAP1.CAP\n");
    }
}

// A caller on standard input and output whose input ends at once (echo |
// pelzolog 1 0): the end of input is the caller gone, but what the door had
// written still reaches standard output.
TEST_F(StartupTest, StdioCallerWhoseInputEndsStillGetsTheOutput) {
    info_.SetLocalSession(false);
    WriteDropFiles();
    env_["COM1"] = "stdio";
    auto r = Run({"1", "0", "extra"});  // the banner, then the syntax line
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("PelzoLogin v1.1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Syntax: PelzoLog.Exe <Node> <Configure> (eg. Pelzolog 2 0)"), std::string::npos) << r.out;
}

TEST_F(StartupTest, LocalSessionLeavesThePortAlone) {
    // A port that cannot be opened does not matter when no port is opened,
    // but the sysop who set COM1 hears once that it is not used.
    // A headless local session has no keys: the caller's stored Quick logon
    // plays its script without asking anything.
    info_.SetLocalSession(true);
    info_.SetCaptureOn(true);
    WriteDropFiles();
    std::string quick(32, '\0');
    quick[0] = 11;
    quick.replace(1, 11, "Jane Caller");
    quick[31] = 3;
    std::ofstream(bbs_ / "drop" / "PelzoLog.Dat", std::ios::binary) << quick;
    std::ofstream(root_ / "work" / "PelzoLog.Cnf", std::ios::binary) << "N.SCR\r\nS.SCR\r\nQUICK.SCR\r\n";
    std::ofstream(root_ / "work" / "QUICK.SCR", std::ios::binary) << "Straight on.\r\n";
    env_["COM1"] = (root_ / "no-such-device").string();
    auto r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "SXDOOR.1 is a local session (LocalSession 1), so COM1=" + env_["COM1"] +
                         " is not used; for a caller there: dropfile set SXDOOR.1 LocalSession=0\n");
    const std::string capture = ReadWhole(bbs_ / "SXCAP1.CAP");
    EXPECT_NE(capture.find("PelzoLogin v1.1"), std::string::npos);
    EXPECT_NE(capture.find("Straight on.\r\n"), std::string::npos);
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

// What a BBS sees of each way a run can end: 1 when the door never ran (so
// it can tell that from a session), the DOS or runtime error number when a
// file operation failed, 0 for a session that ran and for the answers to
// --help and --version.
TEST_F(StartupTest, ExitCodeTellsAFailedStartFromASession) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        void (*spoil)(const fs::path& bbs, std::map<std::string, std::string>& env);
        int exitCode;
    };
    const Case cases[] = {
        {"no argument", {}, nullptr, 1},
        {"bad node number", {"x", "0"}, nullptr, 1},
        {"the syntax line", {"1"}, nullptr, 1},
        {"SYSTEM not set", {"1", "0"}, [](const fs::path&, auto& env) { env.erase("SYSTEM"); }, 1},
        {"CONFIG missing", {"1", "0"}, [](const fs::path& bbs, auto&) { fs::remove(bbs / "CONFIG.1"); }, 1},
        {"SXDOOR missing", {"1", "0"}, [](const fs::path& bbs, auto&) { fs::remove(bbs / "drop" / "SXDOOR.1"); }, 1},
        {"port cannot be opened", {"1", "0"}, [](const fs::path&, auto& env) { env["COM1"] = "fd:999"; }, 1},
        {"CONFIG cut short", {"1", "0"}, [](const fs::path& bbs, auto&) { fs::resize_file(bbs / "CONFIG.1", 10); }, 100},
        {"capture directory missing", {"1", "0"},
         [](const fs::path& bbs, auto&) {
             NodeConfigRecord config;
             ASSERT_EQ(ReadNodeConfig((bbs / "CONFIG.1").string(), config), 0);
             config.SetCaptureDir("C:\\NONE");
             DoorInfoRecord info;
             ASSERT_EQ(ReadDoorInfo((bbs / "drop" / "SXDOOR.1").string(), info), 0);
             info.SetCaptureOn(true);
             ASSERT_EQ(WriteNodeConfig((bbs / "CONFIG.1").string(), config), 0);
             ASSERT_EQ(WriteDoorInfo((bbs / "drop" / "SXDOOR.1").string(), info), 0);
         },
         3},
        // The caller's input ends at the configure menu: carrier lost, the
        // session ended in order.
        {"a session that ran", {"1", "1"}, nullptr, 0},
        {"--help", {"--help"}, nullptr, 0},
    };
    const auto env = env_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_ = env;
        WriteDropFiles();
        if (c.spoil) c.spoil(bbs_, env_);
        EXPECT_EQ(Run(c.args).exitCode, c.exitCode);
    }
}

TEST_F(StartupTest, BrokenDropFileEndsWithTheRuntimeError) {
    WriteDropFiles();
    fs::resize_file(bbs_ / "drop" / "SXDOOR.1", 1000);
    auto r = Run({"1", "0"});
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_NE(r.err.find("Runtime error 100"), std::string::npos) << r.err;
}

}  // namespace
