// The drop-file bridge as a Linux BBS meets it: `dropfile from` turns the
// DOOR32.SYS or DOOR.SYS the BBS writes into CONFIG.<node> and SXDOOR.<node>,
// names the COMn setting that reaches the caller, and after the door copies
// the time left back. Real-shaped samples (as Mystic, Synchronet, ENiGMA and
// Unix BBSes write them) and the odd cases they bring; broken files are
// refused with one line naming the file and line, and nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"

namespace fs = std::filesystem;

namespace {

// Lines joined with the given ending, one after the last line too.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    // Because the ending follows the last line as well, an eleven-line file holds eleven line
    // ends. A test that needs a file without the final one has to strip it itself.
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// DOOR32.SYS as Mystic writes it for a telnet caller; the handle is filled in.
std::vector<std::string> Door32(const std::string& type, const std::string& handle) {
    // Counting from 0 as the tests do: 0 line type, 1 handle, 2 speed, 5 real name, 6 alias, 7
    // security level, 8 minutes left, 9 terminal, 10 node. The node is 2 because From() passes
    // --node 2; another number here makes the tool add a note on standard error, and tests that
    // expect it to be empty would fail.
    return {type, handle, "115200", "Mystic BBS 1.12 A48", "17", "Ann Smith", "annie", "30", "45", "1", "2"};
}

// The older 31-line DOOR.SYS of a Unix BBS. Of its lines the door uses 1
// (port), 2 (speed), 4 (node), 10 (full name), 11 (where from), 15
// (security), 18 and 19 (time left), 20 (graphics), 21 (lines a screen), 23
// (conferences), 28 and 29 (uploads, downloads).
std::vector<std::string> DoorSys() {
    return {"COM1:", "38400", "8", "2", "Y", "Y", "Y", "Y", "", "Bob Jones", "Springfield, IL", "555-1234",
            "555-5678", "secret", "50", "12", "01/01/26", "5400", "90", "GR", "23", "Y", "ABC", "1", "12/31/26",
            "17", "Z", "7", "150", "0", "9999"};
}

// Each test gets its own directory with a bbs subdirectory holding the template CONFIG.TPL, and a
// connected socket pair whose first end plays the caller. A typical test writes a drop file with
// Write(), runs the tool with From(), and reads the results back through Info() and Config().
class DropfileFrom : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::FreshTestDir("pelzo_from_");
        fs::create_directories(dir_ / "bbs");
        // The template gets values that differ from zero and from empty, so a test can tell that
        // they were carried into CONFIG.2. DropDir is not set here, which is the case where the
        // tool fills in the --bbs directory.
        NodeConfigRecord tpl;
        tpl.SetTextDirs(0, "/srv/pelzo/text");
        tpl.SetDoorDirs(0, "/srv/pelzo/doors");
        tpl.SetComPort(1);
        tpl.SetStatusTextColor(15);
        ASSERT_EQ(WriteNodeConfig((dir_ / "bbs" / "CONFIG.TPL").string(), tpl), 0);
        // The child sees the socket under the same number as this process, so the number that
        // Sock() puts in a drop file is valid in the tool too. With close-on-exec set, the tool
        // would find the handle not open and refuse the file.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_), 0);  // inherited: no close-on-exec
    }
    // This also runs when SetUp stops at a failed assertion. The descriptors are then still -1,
    // and closing those fails without touching another open file.
    void TearDown() override {
        close(socket_[0]);
        close(socket_[1]);
        fs::remove_all(dir_);
    }

    // The stream is a temporary, so it is flushed and closed at the end of its statement and the
    // file is complete before a program is started on the returned path. Writing a name again
    // replaces the old content, which the loops over cases rely on.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    // The node is fixed at 2 and the directory at bbs, which is why the helpers below look for
    // CONFIG.2 and SXDOOR.2. Extra options go after these. A test that needs another node, or that
    // leaves one of these options out, has to call RunProgram itself.
    e2e::RunResult From(const std::string& file, std::vector<std::string> more = {}, int stdinFd = -1) {
        std::vector<std::string> args = {"from", file, "--node", "2", "--bbs", (dir_ / "bbs").string()};
        args.insert(args.end(), more.begin(), more.end());
        return e2e::RunProgram(e2e::BuiltProgram("dropfile"), args, {{"PATH", "/usr/bin:/bin"}}, dir_, 30, stdinFd);
    }
    // One file of the pair is enough to count as written, so a refusal that leaves half a pair
    // behind is caught as well.
    bool Written() const { return fs::exists(dir_ / "bbs" / "CONFIG.2") || fs::exists(dir_ / "bbs" / "SXDOOR.2"); }
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns a record. After a failed read the test goes on with the record as it stands,
    // and further mismatches may follow from that first failure.
    DoorInfoRecord Info() const {
        DoorInfoRecord info;
        EXPECT_EQ(ReadDoorInfo((dir_ / "bbs" / "SXDOOR.2").string(), info), 0);
        return info;
    }
    NodeConfigRecord Config() const {
        NodeConfigRecord config;
        EXPECT_EQ(ReadNodeConfig((dir_ / "bbs" / "CONFIG.2").string(), config), 0);
        return config;
    }
    std::string Sock() const { return std::to_string(socket_[0]); }

    fs::path dir_;
    // The first end is the one handed to the tool. The second stays open until TearDown, so the
    // caller's side is still connected while the tool looks at it.
    int socket_[2] = {-1, -1};
};

TEST_F(DropfileFrom, Door32TelnetCallerGivesTheSocketAndTheCallersFields) {
    const auto r = From(Write("door32.sys", Joined(Door32("2", Sock()))));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared, so the setting must be the sole thing printed there. The port
    // is 1 from the template, and line type 2 gives the telnet: prefix before the descriptor.
    EXPECT_EQ(r.out, "COM1=telnet:fd:" + Sock() + "\n");
    EXPECT_EQ(r.err, "");
    const DoorInfoRecord info = Info();
    EXPECT_EQ(info.UserName(), "annie");
    EXPECT_EQ(info.StatusRow2Text(), "Ann Smith");
    EXPECT_EQ(info.SecurityLevel(), 30);
    // The file counts minutes and the record seconds: 45 minutes become 2700.
    EXPECT_EQ(info.SecondsLeft(), 45 * 60);
    EXPECT_EQ(info.TerminalType(), "ANS");
    EXPECT_FALSE(info.LocalSession());
    EXPECT_TRUE(info.StatusLineOn());
    EXPECT_EQ(info.ConnectSpeed(), 115200);
    const NodeConfigRecord config = Config();
    // These three come from the template, not from the drop file, and show that the tool starts
    // from CONFIG.TPL and not from an empty record.
    EXPECT_EQ(config.TextDirs(0), "/srv/pelzo/text");
    EXPECT_EQ(config.DoorDirs(0), "/srv/pelzo/doors");
    EXPECT_EQ(config.StatusTextColor(), 15);
    EXPECT_EQ(config.DropDir(), (dir_ / "bbs").string());
    EXPECT_EQ(config.ComPort(), 1);
}

// The odd shapes real files take, each with what must come of it.
TEST_F(DropfileFrom, OddButValidFilesGiveTheRightFields) {
    // The lines are taken by value, so each case changes its own copy and the samples stay
    // independent of each other.
    auto door32 = [&](std::vector<std::string> lines, std::size_t index, const std::string& value) {
        lines[index] = value;
        return lines;
    };
    // A twelfth line after the eleven known ones must be ignored, not refused.
    std::vector<std::string> extraLines = Door32("2", Sock());
    extraLines.push_back("a line some BBS adds");
    std::vector<std::string> newerDoorSys = DoorSys();
    newerDoorSys.resize(52, "0");
    newerDoorSys[35] = "Bobby J";
    std::string withoutLastEnd = Joined(Door32("2", Sock()));
    // The two bytes removed are the final CR and LF, so the last line ends at the end of the file.
    withoutLastEnd.resize(withoutLastEnd.size() - 2);
    std::vector<std::string> noAlias = Door32("2", Sock());
    noAlias[6] = "";
    struct Case {
        const char* name;
        std::string bytes;
        std::string setting;
        std::string userName;
        // The minutes case needs 32 bits: 40000 minutes is already past 32767, and as seconds it
        // is 2400000.
        int32_t secondsLeft;
        std::string terminal;
    } cases[] = {
        {"door32 with LF line ends", Joined(Door32("2", Sock()), "\n"), "telnet:fd:" + Sock(), "annie", 2700, "ANS"},
        {"door32 local logon, handle 0", Joined(Door32("0", "0")), "stdio", "annie", 2700, "ANS"},
        {"door32 serial line", Joined(Door32("1", Sock())), "fd:" + Sock(), "annie", 2700, "ANS"},
        {"door32 names with spaces", Joined(door32(Door32("2", Sock()), 6, "Ann the Great")),
         "telnet:fd:" + Sock(), "Ann the Great", 2700, "ANS"},
        {"door32 no handle: the real name", Joined(noAlias), "telnet:fd:" + Sock(), "Ann Smith", 2700, "ANS"},
        {"door32 minutes past 32767", Joined(door32(Door32("2", Sock()), 8, "40000")), "telnet:fd:" + Sock(),
         "annie", 40000 * 60, "ANS"},
        {"door32 ASCII terminal", Joined(door32(Door32("2", Sock()), 9, "0")), "telnet:fd:" + Sock(), "annie", 2700,
         "ASC"},
        {"door32 lines after the last one", Joined(extraLines), "telnet:fd:" + Sock(), "annie", 2700, "ANS"},
        {"door32 without a line end at the end", withoutLastEnd, "telnet:fd:" + Sock(), "annie",
         2700, "ANS"},
        {"DOOR.SYS of a Unix BBS", Joined(DoorSys()), "stdio", "Bob Jones", 5400, "ANS"},
        {"DOOR.SYS with LF line ends", Joined(DoorSys(), "\n"), "stdio", "Bob Jones", 5400, "ANS"},
        {"DOOR.SYS newer form with an alias", Joined(newerDoorSys), "stdio", "Bobby J", 5400, "ANS"},
        {"DOOR.SYS local logon, no graphics", Joined([] {
             // COM0: marks a local logon and NG no graphics. The setting is the same stdio that
             // COM1: gives, and the terminal changes from ANS to ASC.
             auto l = DoorSys();
             l[0] = "COM0:";
             l[19] = "NG";
             return l;
         }()),
         "stdio", "Bob Jones", 5400, "ASC"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both results are removed first, so a run that writes nothing fails at Info() and cannot
        // pass on the files of the case before.
        fs::remove(dir_ / "bbs" / "CONFIG.2");
        fs::remove(dir_ / "bbs" / "SXDOOR.2");
        // Both formats are written under the same name, drop.sys, so the tool has to tell them
        // apart by their content.
        const auto r = From(Write("drop.sys", k.bytes));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "COM1=" + k.setting + "\n");
        const DoorInfoRecord info = Info();
        EXPECT_EQ(info.UserName(), k.userName);
        EXPECT_EQ(info.SecondsLeft(), k.secondsLeft);
        EXPECT_EQ(info.TerminalType(), k.terminal);
        // This holds for the local logon cases too: a caller on standard input and output still
        // counts as a remote session for the door.
        EXPECT_FALSE(info.LocalSession());
    }
}

TEST_F(DropfileFrom, DoorSysFieldsReachTheStatusLine) {
    ASSERT_EQ(From(Write("DOOR.SYS", Joined(DoorSys()))).exitCode, 0);
    const DoorInfoRecord info = Info();
    EXPECT_EQ(info.StatusRow2Text(), "Springfield, IL");
    EXPECT_EQ(info.SecurityLevel(), 50);
    EXPECT_EQ(info.ScreenLines(), 23);
    EXPECT_EQ(info.ConferenceAccess(), "ABC");
    EXPECT_EQ(info.UploadCount(), 7);
    EXPECT_EQ(info.DownloadCount(), 150);
    EXPECT_EQ(info.ConnectSpeed(), 38400);
}

// A socket handed over as the door's standard input, as inetd-style BBSes
// do: handle 0 is the caller.
TEST_F(DropfileFrom, HandleZeroIsTheSocketOnStandardInput) {
    // The line type decides what handle 0 means. With type 2 it is a telnet socket and gives
    // telnet:fd:0, while type 0 with the same handle gives stdio in the cases above.
    const auto r = From(Write("door32.sys", Joined(Door32("2", "0"))), {}, socket_[0]);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "COM1=telnet:fd:0\n");
}

// The template's port number is kept, its hardware settings are not: the
// caller's line is COMn's setting on COMn's own card.
TEST_F(DropfileFrom, TemplatePortIsKeptAndItsHardwareDropped) {
    NodeConfigRecord tpl;
    // Port 3 differs from the fixture's port 1, so the printed COM3 shows that the number comes
    // from the file named by --template and not from CONFIG.TPL.
    tpl.SetComPort(3);
    tpl.SetComBaseText("$2F8");
    tpl.SetComIrq(5);
    tpl.SetDropDir((dir_ / "drop").string());
    // The directory has to exist before the run, because a template whose DropDir is missing is
    // refused.
    fs::create_directories(dir_ / "drop");
    ASSERT_EQ(WriteNodeConfig((dir_ / "mine.cfg").string(), tpl), 0);
    const auto r = From(Write("door32.sys", Joined(Door32("2", Sock()))), {"--template", (dir_ / "mine.cfg").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "COM3=telnet:fd:" + Sock() + "\n");
    // CONFIG.2 is read from the --bbs directory even though the template names another DropDir;
    // that setting moves SXDOOR.2 alone, as the last two checks show.
    const NodeConfigRecord config = Config();
    EXPECT_EQ(config.ComBaseText(), "");
    EXPECT_EQ(config.ComIrq(), 0);
    EXPECT_TRUE(fs::exists(dir_ / "drop" / "SXDOOR.2"));
    EXPECT_FALSE(fs::exists(dir_ / "bbs" / "SXDOOR.2"));
}

TEST_F(DropfileFrom, BadFilesAreRefusedWithFileLineAndExpectation) {
    auto with = [](std::vector<std::string> lines, std::size_t index, const std::string& value) {
        lines[index] = value;
        return lines;
    };
    auto cut = [](std::vector<std::string> lines, std::size_t n) {
        lines.resize(n);
        return lines;
    };
    // The cases need a number that no descriptor in the tool has. If the test process ever held an
    // inheritable descriptor 977, they would fail.
    const int notOpen = 977;
    // A regular file left open across the start of the tool gives a handle that is open but no
    // socket. With close-on-exec the tool would report it as not open, and the case would test the
    // wrong refusal.
    const int file = open((dir_ / "bbs" / "CONFIG.TPL").c_str(), O_RDONLY);  // inherited
    ASSERT_GE(file, 0);
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;  // after "dropfile: <file> "
    } cases[] = {
        {"empty file", "", "line 1: expected the line type 0 (local), 1 (serial) or 2 (telnet), but the file ends "
                           "after line 0 (DOOR32.SYS has 11 lines)"},
        {"door32 short", Joined(cut(Door32("2", Sock()), 8)),
         "line 9: expected the minutes left, but the file ends after line 8 (DOOR32.SYS has 11 lines)"},
        {"door32 speed not a number", Joined(with(Door32("2", Sock()), 2, "fast")),
         "line 3: expected the speed in bits a second (a non-negative whole number), got \"fast\""},
        {"door32 minutes with a unit", Joined(with(Door32("2", Sock()), 8, "45 min")),
         "line 9: expected the minutes left (a whole number), got \"45 min\""},
        {"door32 unknown line type", Joined(with(Door32("2", Sock()), 0, "7")),
         "line 1: expected the line type 0 (local), 1 (serial) or 2 (telnet), got \"7\""},
        {"door32 socket not open", Joined(Door32("2", std::to_string(notOpen))),
         "line 2: expected the caller's telnet socket, but handle 977 is not open"},
        {"door32 serial line not open", Joined(Door32("1", std::to_string(notOpen))),
         "line 2: expected the caller's serial line, but handle 977 is not open"},
        {"door32 telnet handle is a file", Joined(Door32("2", std::to_string(file))),
         "line 2: expected the caller's telnet socket, but handle " + std::to_string(file) + " is not a socket"},
        {"door32 unknown terminal", Joined(with(Door32("2", Sock()), 9, "9")),
         "line 10: expected the terminal 0 (ASCII) to 4 (maximum graphics), got \"9\""},
        {"DOOR.SYS short", Joined(cut(DoorSys(), 20)),
         "line 21: expected the lines per screen, but the file ends after line 20 (DOOR.SYS has 31 lines)"},
        {"DOOR.SYS seconds not a number", Joined(with(DoorSys(), 17, "lots")),
         "line 18: expected the seconds left (a whole number), got \"lots\""},
        {"DOOR.SYS port beyond COM8", Joined(with(DoorSys(), 0, "COM9:")),
         "line 1: expected the COM port COM0: .. COM8:, got \"COM9:\""},
        {"DOOR.SYS unknown graphics", Joined(with(DoorSys(), 19, "HI")),
         "line 20: expected the graphics GR, NG, 7E or RIP, got \"HI\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = Write("drop.sys", k.bytes);
        // Nothing is cleared between the cases, since none of them may write. If one does, the
        // cases after it fail at Written() as well, so look at the first failure.
        const auto r = From(path);
        // Exit code 1 means a refused file; a wrong command line gives 2, as the next test shows.
        EXPECT_EQ(r.exitCode, 1);
        // Comparing all of standard error also proves that a refusal is one line and nothing more.
        EXPECT_EQ(r.err, "dropfile: " + path + " " + k.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Written());
    }
    close(file);
}

TEST_F(DropfileFrom, MissingTemplateOrPlaceWritesNothing) {
    // The drop file is a good one throughout this test, so each refusal must come from the
    // template, the target directory or the arguments.
    const std::string drop = Write("door32.sys", Joined(Door32("2", Sock())));
    fs::remove(dir_ / "bbs" / "CONFIG.TPL");
    auto r = From(drop);
    EXPECT_EQ(r.exitCode, 1);
    // The beginning alone is compared, because the message goes on with the command that would
    // make the template.
    EXPECT_TRUE(r.err.starts_with("dropfile: " + (dir_ / "bbs" / "CONFIG.TPL").string() +
                                  ": template CONFIG not found (make it with: dropfile create"))
        << r.err;
    EXPECT_FALSE(Written());

    NodeConfigRecord tpl;
    // The directory is never created. The bbs directory itself is there and could take CONFIG.2,
    // so the check that follows shows that the missing place for SXDOOR.2 stops both files.
    tpl.SetDropDir((dir_ / "nowhere").string());
    ASSERT_EQ(WriteNodeConfig((dir_ / "bbs" / "CONFIG.TPL").string(), tpl), 0);
    r = From(drop);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("its directory does not exist"), std::string::npos) << r.err;
    EXPECT_FALSE(Written());

    // In turn: node 0, no node, and no drop file. From() would add the missing options, so the
    // program is run directly.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"from", drop, "--node", "0", "--bbs", "."},
                                                 {"from", drop, "--bbs", "."},
                                                 {"from", "--node", "2", "--bbs", "."}}) {
        r = e2e::RunProgram(e2e::BuiltProgram("dropfile"), args, {{"PATH", "/usr/bin:/bin"}}, dir_);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.starts_with("usage: dropfile from")) << r.err;
    }
}

// After the door: the time left goes back into the line that carries it,
// and every other byte of the BBS's file stays as it was.
TEST_F(DropfileFrom, TimeBackRewritesOnlyTheTimeLines) {
    // The seconds left are turned into whole minutes by dropping the rest: 1234 seconds give 20
    // minutes, 6000 give 100. Time overrun, here -30 seconds, goes back as 0 and not as a negative
    // number. DOOR.SYS carries the time twice, so both its lines change, the first to 1234 and the
    // second to 20.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string end;
        int32_t secondsAfter;
        std::vector<std::pair<std::size_t, std::string>> expected;  // 0-based line, text
    } cases[] = {
        {"door32 CR LF", Door32("2", Sock()), "\r\n", 1234, {{8, "20"}}},
        {"door32 LF", Door32("2", Sock()), "\n", 60 * 100, {{8, "100"}}},
        {"door32 overtime", Door32("2", Sock()), "\r\n", -30, {{8, "0"}}},
        {"DOOR.SYS", DoorSys(), "\r\n", 1234, {{17, "1234"}, {18, "20"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string drop = Write("drop.sys", Joined(k.lines, k.end));
        // The first run is needed to create SXDOOR.2, which the --time-back run then reads the
        // remaining time from.
        ASSERT_EQ(From(drop).exitCode, 0);
        // The record is read, changed in one field and written back, so the rest stays as the tool
        // made it.
        DoorInfoRecord info = Info();
        info.SetSecondsLeft(k.secondsAfter);  // as the door's session end leaves it
        ASSERT_EQ(WriteDoorInfo((dir_ / "bbs" / "SXDOOR.2").string(), info), 0);
        const auto r = From(drop, {"--time-back"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // The expected file is the original lines with the listed ones replaced, joined with the
        // same ending. Comparing it whole catches a changed line end as well as a changed line.
        std::vector<std::string> want = k.lines;
        for (const auto& [line, text] : k.expected) want[line] = text;
        EXPECT_EQ(e2e::ReadWhole(drop), Joined(want, k.end));
    }
}

}  // namespace

namespace {

// The drop files a BBS host of today writes, byte for byte, and the odd
// lines such files bring: what the bridge chooses and stores, and every
// line it says (on standard error, made visible, and in the log).
class BridgeCases : public DropfileFrom {
protected:
    // The samples are read from the source tree, so they are found whatever directory the test
    // runs in. Their bytes reach the tool through Write() unchanged.
    static std::string HostFile(const char* name) {
        return e2e::ReadWhole(fs::path(PELZO_SOURCE_DIR) / "tests" / "e2e" / "dropfiles" / name);
    }
    static std::vector<std::string> Enigma32() {
        return {"2", "-1", "115200", "Pelzo Test BBS", "1", "Ann Tester", "Ann Tester", "100", "546", "1", "1"};
    }
};

TEST_F(BridgeCases, WhatTheBridgeChoosesStoresAndSays) {
    auto with = [](std::vector<std::string> lines, std::size_t index, const std::string& value) {
        lines[index] = value;
        return lines;
    };
    // What is on standard input matters when the handle is of no use: a terminal or a socket there
    // is taken as the caller, and with neither the file is refused.
    enum class Stdin { kNull, kTerminal, kSocket };
    const std::string stdioNote =
        " line 2: handle -1 names no descriptor, and standard input is a terminal: the caller is taken to be on "
        "standard input and output (stdio)";
    // The limit counts characters, not UTF-8 bytes. The name has 38 characters, and the cut keeps
    // 30, up to "vo", although four of those take two bytes each in UTF-8.
    const std::string longName = "J\u00f6rg-\u00dcwe M\u00fcller-L\u00fcdenscheid von und zu";  // 38 characters
    struct Case {
        const char* name;
        // This is a std::string so that a case can hold a NUL byte: the one with control bytes
        // passes its length, 20, or the text would end at the NUL.
        std::string bytes;
        Stdin in;
        std::vector<std::string> options;
        // The host samples are run as node 1 and those built from Door32() as node 2, to match the
        // node in the file. The case for a differing node puts 5 in the file on purpose, and
        // --node wins.
        int node;
        int exitCode;
        std::string setting;  // printed after COM1=; empty: nothing printed
        std::vector<std::string> said;  // after "dropfile: <file>"
        // Names arrive as UTF-8 or already in CP437 and are stored as CP437, one byte a character.
        // A character that CP437 lacks becomes a question mark. Where a hex escape is followed by
        // a letter from a to f, the literal is split in two, or the letter would be read as part
        // of the escape.
        std::string userName;           // as SXDOOR holds it (CP437)
    } cases[] = {
        {"ENiGMA's DOOR32.SYS on a pty", HostFile("enigma-DOOR32.SYS"), Stdin::kTerminal, {}, 1, 0, "stdio",
         {stdioNote}, "Ann Tester"},
        {"ENiGMA's DOOR32.SYS on a socket", HostFile("enigma-DOOR32.SYS"), Stdin::kSocket, {}, 1, 0, "stdio",
         {" line 2: handle -1 names no descriptor, and standard input is a socket: the caller is taken to be on "
          "standard input and output (stdio)"},
         "Ann Tester"},
        {"ENiGMA's DOOR32.SYS with nothing on standard input", HostFile("enigma-DOOR32.SYS"), Stdin::kNull, {}, 1,
         1, "",
         {" line 2: expected the caller's telnet socket, but handle -1 names no descriptor, and standard input is "
          "no terminal or socket (name the line with --line)"},
         ""},
        {"--line names the caller's line", HostFile("enigma-DOOR32.SYS"), Stdin::kNull, {"--line", "connect:7777"},
         1, 0, "connect:7777", {}, "Ann Tester"},
        {"--line over a handle that is open", Joined(Door32("2", Sock())), Stdin::kNull, {"--line", "stdio"}, 2, 0,
         "stdio", {}, "annie"},
        {"ENiGMA's DOOR.SYS", HostFile("enigma-DOOR.SYS"), Stdin::kTerminal, {}, 1, 0, "stdio", {}, "Ann Tester"},
        {"a closed handle with a pty on standard input", Joined(Door32("2", "977")), Stdin::kTerminal, {}, 2, 0,
         "stdio",
         {" line 2: handle 977 is not open, and standard input is a terminal: the caller is taken to be on "
          "standard input and output (stdio)"},
         "annie"},
        {"a UTF-8 name", Joined(with(Door32("2", Sock()), 6, "J\u00f6rg M\u00fcller")), Stdin::kNull, {}, 2, 0,
         "telnet:fd:" + Sock(), {}, "J\x94rg M\x81ller"},
        {"a character CP437 lacks", Joined(with(Door32("2", Sock()), 6, "Ann \u20ac\u4e2d")), Stdin::kNull, {}, 2,
         0, "telnet:fd:" + Sock(), {}, "Ann ??"},
        {"a CP437 name from an older BBS", Joined(with(Door32("2", Sock()), 6, "J\x94rg")), Stdin::kNull, {}, 2, 0,
         "telnet:fd:" + Sock(), {}, "J\x94rg"},
        {"a name longer than the field", Joined(with(Door32("2", Sock()), 6, longName)), Stdin::kNull, {}, 2, 0,
         "telnet:fd:" + Sock(),
         {" line 7: the caller's name \"" + longName +
          "\" is longer than the 30 characters the door keeps; it is cut to \"J\u00f6rg-\u00dcwe "
          "M\u00fcller-L\u00fcdenscheid vo\""},
         "J\x94rg-\x9awe M\x81ller-L\x81" "denscheid vo"},
        {"control bytes in a refused line",
         Joined(with(Door32("2", Sock()), 2, std::string("\x1b]0;owned\x07\x1b[2J\0after", 20))), Stdin::kNull, {},
         2, 1, "",
         {" line 3: expected the speed in bits a second (a non-negative whole number), got "
          "\"\\x1b]0;owned\\x07\\x1b[2J\\x00after\""},
         ""},
        {"another node in the file", Joined(with(Door32("2", Sock()), 10, "5")), Stdin::kNull, {}, 2, 0,
         "telnet:fd:" + Sock(), {" line 11: the node is 5, but --node is 2; the door runs as node 2"}, "annie"},
        {"minutes below zero", Joined(with(Door32("2", Sock()), 8, "-3")), Stdin::kNull, {}, 2, 0,
         "telnet:fd:" + Sock(), {" line 9: the time left is negative (-3 minutes); the door ends the session at once"},
         "annie"},
    };
    e2e::LiveCaller pty;
    std::string ptyPath;
    ASSERT_TRUE(pty.OpenPty(&ptyPath));
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_CLOEXEC keeps
    // this descriptor number out of the tool, which should meet the terminal on its standard input
    // alone.
    const int terminal = open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases run as node 1 or 2, so both pairs are removed, and the log too, or the
        // searches below could find lines from an earlier case.
        fs::remove(dir_ / "bbs" / "CONFIG.2");
        fs::remove(dir_ / "bbs" / "SXDOOR.2");
        fs::remove(dir_ / "bbs" / "CONFIG.1");
        fs::remove(dir_ / "bbs" / "SXDOOR.1");
        fs::remove(dir_ / "bbs" / "PelzoLog.log");
        const std::string drop = Write("DOOR32.SYS", k.bytes);
        std::vector<std::string> args = {"from", drop, "--node", std::to_string(k.node), "--bbs",
                                         (dir_ / "bbs").string()};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const int in = k.in == Stdin::kTerminal ? terminal : k.in == Stdin::kSocket ? socket_[0] : -1;
        const auto r = e2e::RunProgram(e2e::BuiltProgram("dropfile"), args, {{"PATH", "/usr/bin:/bin"}}, dir_, 30, in);
        EXPECT_EQ(r.exitCode, k.exitCode) << r.err;
        EXPECT_EQ(r.out, k.setting.empty() ? "" : "COM1=" + k.setting + "\n");
        // The expected text is built from the listed messages in order. A case with an empty list
        // therefore demands that the tool says nothing at all.
        std::string said;
        for (const std::string& s : k.said) said += "dropfile: " + drop + s + "\n";
        EXPECT_EQ(r.err, said);
        // The log has each line too, and the start of a call it could use.
        const std::string log = e2e::ReadWhole(dir_ / "bbs" / "PelzoLog.log");
        // The first 40 characters after the path are enough for a match, so a difference in the
        // log further on is not noticed here.
        for (const std::string& s : k.said)
            EXPECT_NE(log.find(drop + s.substr(0, 40)), std::string::npos) << log;
        // This checks both directions: the start line must be there when the tool succeeds and
        // must be missing when it refuses.
        EXPECT_EQ(log.find(": start: ") != std::string::npos, k.exitCode == 0) << log;
        if (k.exitCode != 0) {
            EXPECT_NE(log.find(": refused: "), std::string::npos) << log;
            // A refused file leaves no SXDOOR record, so reading one would fail the test.
            continue;
        }
        DoorInfoRecord info;
        ASSERT_EQ(ReadDoorInfo((dir_ / "bbs" / ("SXDOOR." + std::to_string(k.node))).string(), info), 0);
        EXPECT_EQ(info.UserName(), k.userName);
        EXPECT_FALSE(info.LocalSession());
    }
    close(terminal);
}

// A BBS that keeps its DOOR32.SYS elsewhere and links it into the node's
// directory gets the time back in its own file, the link left a link.
TEST_F(BridgeCases, TimeBackWritesThroughALink) {
    fs::create_directories(dir_ / "bbs-temp");
    const fs::path real = dir_ / "bbs-temp" / "door32.sys";
    // The file is written in its own place first and then linked, so the tool gets a path whose
    // last part is a symbolic link.
    e2e::WriteWhole(real, Joined(Door32("2", Sock())));
    const fs::path link = dir_ / "DOOR32.SYS";
    fs::create_symlink(real, link);
    ASSERT_EQ(From(link.string()).exitCode, 0);
    DoorInfoRecord info = Info();
    info.SetSecondsLeft(10 * 60);
    ASSERT_EQ(WriteDoorInfo((dir_ / "bbs" / "SXDOOR.2").string(), info), 0);
    const auto r = From(link.string(), {"--time-back"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Writing a new file and renaming it over the path would replace the link with a plain file
    // and leave the BBS's own file with the old time. This check and the two below rule that out.
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::string> after = Door32("2", Sock());
    after[8] = "10";
    EXPECT_EQ(e2e::ReadWhole(real), Joined(after));
    EXPECT_EQ(fs::read_symlink(link), real);
}

}  // namespace
