// The door session's start and end in process: the record written back, the
// capture file, the port set-up, the local window and the fatal endings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "comm/port.h"
#include "comm/serial_init.h"
#include "core/strings.h"
#include "door/output/color_writer.h"
#include "door/session/clocks.h"
#include "door/session/door_session.h"
#include "door/session/session_state.h"
#include "hw/uart_16550.h"
#include "platform/bios/ticks.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "platform/pc/machine.h"
#include "platform/pump/port_line.h"
#include "support/machine_control.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/drop_field_offset.h"
#include "support/heap_testing.h"
#include "support/machine_control.h"
#include "support/memory_line.h"
#include "support/scratch_dir.h"
#include "support/screen_rows.h"
#include "support/ticks_testing.h"
#include "support/whole_file.h"

namespace fs = std::filesystem;

namespace {

uint32_t gNow = 0;
uint32_t TestTicks() { return gNow; }



class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = support::FreshScratchDir("pelzo_session_");
        ResetSessionState();
        platform::ScreenReset();
        platform::ConsoleInit();
        platform::HeapReset();
        platform::MachineReset();
        SerialLayerReset();
        gNow = 400000;
        platform::SetTickSource(TestTicks);
        setenv("SYSTEM", dir_.c_str(), 1);

        config_.SetDropDir(dir_.string());
        config_.SetCaptureDir(dir_.string());
        config_.SetComPort(1);
        config_.SetStatusTextColor(15);
        config_.SetStatusBackColor(1);
        // Opaque bytes of the caller's record must come back exactly.
        std::mt19937 random(1453);
        for (std::size_t i = 0; i < DoorInfoRecord::kSize; ++i)
            info_.Bytes()[i] = static_cast<uint8_t>(random());
        info_.SetUserName("Jane Caller");
        info_.SetSecondsLeft(3600);
        info_.SetLocalSession(true);
        info_.SetCaptureOn(false);
        info_.SetStatusLineOn(true);
        info_.SetFlagS(false);
        info_.SetFlagC(true);
        info_.SetFlagF(false);
        info_.SetTerminalType("ANS");
        info_.SetConnectSpeed(19200);
        SetArgs({"1", "0"});
    }
    void TearDown() override {
        if (Session.Port) PortClose(Session.Port);
        ResetSessionState();
        platform::SetTickSource(nullptr);
        unsetenv("SYSTEM");
        fs::remove_all(dir_);
    }

    void SetArgs(std::vector<std::string> args) {
        args_ = std::move(args);
        args_.insert(args_.begin(), "pelzolog");
        argv_.clear();
        for (auto& a : args_) argv_.push_back(a.data());
        platform::SetCommandLine(static_cast<int>(argv_.size()), argv_.data());
    }
    // The drop files as the BBS leaves them; the SXDOOR file may carry extra
    // bytes past its one record.
    void WriteDropFiles(const std::string& sxdoorTail = "") {
        support::WriteWhole(dir_ / "CONFIG.1", std::string(reinterpret_cast<const char*>(config_.Bytes()), NodeConfigRecord::kSize));
        support::WriteWhole(dir_ / "SXDOOR.1",
                  std::string(reinterpret_cast<const char*>(info_.Bytes()), DoorInfoRecord::kSize) + sxdoorTail);
    }
    // A fresh session started now, as the door library's initialisation does.
    void Start() {
        ResetSessionState();
        Session.SessionStartTick = gNow;
        DoorStartup();
    }
    std::string Record() const {
        return std::string(reinterpret_cast<const char*>(info_.Bytes()), DoorInfoRecord::kSize);
    }

    fs::path dir_;
    NodeConfigRecord config_;
    DoorInfoRecord info_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// ---- the record written back ---------------------------------------------------

TEST_F(SessionTest, ShutdownWritesBackTheRecordChangedOnlyByTimeAndTheSysop) {
    WriteDropFiles(std::string(47, 'x'));  // a longer file is cut to one record
    Start();
    // The sysop's keys during the session.
    Session.DoorInfo.ToggleFlagS();
    Session.DoorInfo.ToggleStatusLineOn();
    Session.DoorInfo.SetFlagF(true);
    gNow += 1092;  // 60 seconds
    DoorShutdown();

    const std::string back = support::ReadWhole(dir_ / "SXDOOR.1");
    ASSERT_EQ(back.size(), DoorInfoRecord::kSize);
    DoorInfoRecord expected = info_;
    expected.SetSecondsLeft(3540);
    expected.SetFlagS(true);
    expected.SetStatusLineOn(false);
    expected.SetFlagF(true);
    const std::string want(reinterpret_cast<const char*>(expected.Bytes()), DoorInfoRecord::kSize);
    for (std::size_t i = 0; i < DoorInfoRecord::kSize; ++i)
        EXPECT_EQ(static_cast<uint8_t>(back[i]), static_cast<uint8_t>(want[i])) << "offset " << i;
    // Only those fields differ from what was read.
    std::vector<std::size_t> changed;
    const std::string before = Record();
    for (std::size_t i = 0; i < DoorInfoRecord::kSize; ++i)
        if (back[i] != before[i]) changed.push_back(i);
    const std::size_t secondsLeft = support::DoorInfoOffset("SecondsLeft");
    const std::size_t flags[] = {support::DoorInfoOffset("FlagS"), support::DoorInfoOffset("StatusLineOn"),
                                 support::DoorInfoOffset("FlagF")};
    for (std::size_t i : changed)
        EXPECT_TRUE((i >= secondsLeft && i < secondsLeft + 4) || i == flags[0] || i == flags[1] || i == flags[2])
            << "offset " << i;
}

TEST_F(SessionTest, ShutdownStoresTheTimeLeftAtThatMomentEvenWhenNegative) {
    struct Case {
        int32_t secondsLeft;
        uint32_t ticks;
        int32_t stored;
    } cases[] = {
        {3600, 0, 3600},
        {125 - 300, 182, -185},  // the sysop took five minutes, ten more seconds went by
        {60, 1092, 0},
    };
    for (const Case& k : cases) {
        WriteDropFiles();
        Start();
        Session.DoorInfo.SetSecondsLeft(k.secondsLeft);
        gNow += k.ticks;
        DoorShutdown();
        DoorInfoRecord back;
        ASSERT_EQ(ReadDoorInfo((dir_ / "SXDOOR.1").string(), back), 0);
        EXPECT_EQ(back.SecondsLeft(), k.stored) << k.secondsLeft;
    }
}

// The BBS reads SXDOOR.<node> after the door: whatever goes wrong while it is
// written, the BBS must find the old record or the new one, whole, and the
// file as the sysop set it up (its permissions, a link kept a link).
TEST_F(SessionTest, ShutdownReplacesTheRecordWholeKeepingTheFileAsItWas) {
    const fs::path real = dir_ / "records" / "node1.rec";
    fs::create_directories(real.parent_path());
    struct Case {
        const char* name;
        bool viaLink;
    } cases[] = {{"plain file", false}, {"link to the record", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteDropFiles();
        if (k.viaLink) {
            fs::rename(dir_ / "SXDOOR.1", real);
            fs::create_symlink(real, dir_ / "SXDOOR.1");
        }
        const fs::path file = k.viaLink ? real : dir_ / "SXDOOR.1";
        chmod(file.c_str(), 0640);
        Start();
        gNow += 1092;
        DoorShutdown();
        EXPECT_EQ(fs::is_symlink(dir_ / "SXDOOR.1"), k.viaLink);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        DoorInfoRecord back;
        ASSERT_EQ(ReadDoorInfo((dir_ / "SXDOOR.1").string(), back), 0);
        EXPECT_EQ(back.SecondsLeft(), 3540);
        // Nothing of the write is left beside the record.
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            EXPECT_EQ(e.path().filename().string().find(file.filename().string() + "."), std::string::npos)
                << e.path();
        fs::remove(dir_ / "SXDOOR.1");
        fs::remove(real);
    }
}

TEST_F(SessionTest, ShutdownThatCannotWriteTheRecordLeavesTheOldOneWhole) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& dir);
        int exitCode;
        std::string report;
    } cases[] = {
        // The disk fills up half-way through the record.
        {"disk full", [](const fs::path&) {
             rlimit full{};
             getrlimit(RLIMIT_FSIZE, &full);
             full.rlim_cur = 1000;
             setrlimit(RLIMIT_FSIZE, &full);
         },
         101, "Runtime error 101 at write .*SXDOOR\\.1"},
        // The BBS made the record read-only while the caller was on.
        {"read-only at the end", [](const fs::path& d) { chmod((d / "SXDOOR.1").c_str(), 0444); }, 5,
         "Runtime error 5 at create .*SXDOOR\\.1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        chmod((dir_ / "SXDOOR.1").c_str(), 0644);
        WriteDropFiles();
        EXPECT_EXIT(
            {
                Start();
                gNow += 1092;
                k.spoil(dir_);
                DoorShutdown();
                std::exit(99);
            },
            ::testing::ExitedWithCode(k.exitCode), k.report);
        EXPECT_EQ(support::ReadWhole(dir_ / "SXDOOR.1"), Record());
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().find("SXDOOR.1."), std::string::npos) << e.path();
    }
}

// ---- the capture file --------------------------------------------------------

TEST_F(SessionTest, CaptureAppendsAfterTheOldTextCuttingItsCtrlZ) {
    struct Case {
        const char* name;
        bool exists;
        std::string before, after;
    } cases[] = {
        {"ends in Ctrl-Z", true, "old text\x1A", "old textnew text"},
        {"Ctrl-Z then junk", true, "old\x1A\x1A junk", "oldnew text"},
        {"no Ctrl-Z", true, "old\r\n", "old\r\nnew text"},
        // Only the last 128 bytes are looked at for the end mark.
        {"Ctrl-Z far back", true, "a\x1A" + std::string(128, 'b'), "a\x1A" + std::string(128, 'b') + "new text"},
        {"Ctrl-Z just inside", true, "a\x1A" + std::string(126, 'b'), "anew text"},
        {"missing", false, "", "new text"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        info_.SetCaptureOn(true);
        WriteDropFiles();
        fs::remove(dir_ / "SXCAP1.CAP");
        if (k.exists) support::WriteWhole(dir_ / "SXCAP1.CAP", k.before);
        Start();
        ASSERT_TRUE(Session.CaptureOpen);
        RemoteWrite("new text");
        DoorShutdown();
        EXPECT_FALSE(Session.CaptureOpen);
        EXPECT_EQ(support::ReadWhole(dir_ / "SXCAP1.CAP"), k.after);
    }
}

TEST_F(SessionTest, CaptureTextReachesTheDiskAtEveryEndOfTheProgram) {
    info_.SetCaptureOn(true);
    WriteDropFiles();
    // The normal end, where the door does not close the capture file.
    EXPECT_EXIT(
        {
            DoorLibraryInit();
            RemoteWrite("said at the normal end");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(support::ReadWhole(dir_ / "SXCAP1.CAP"), "said at the normal end");
    // A runtime error somewhere else.
    EXPECT_EXIT(
        {
            DoorLibraryInit();
            RemoteWrite(" and before an error");
            platform::RuntimeError(5, "somewhere");
        },
        ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(support::ReadWhole(dir_ / "SXCAP1.CAP"), "said at the normal end and before an error");
}

std::shared_ptr<platform::MemoryLineEnd> gCallerLine;
void ReportWhatTheCallerGot() {
    std::fprintf(stderr, "caller got [%s]\n", gCallerLine->TakeSent().c_str());
}
void LineTakesOutputAgain() { gCallerLine->SetUnlimitedWriteRoom(); }

TEST_F(SessionTest, TextQueuedForTheCallerLeavesBeforeTheProgramEnds) {
    info_.SetLocalSession(false);
    WriteDropFiles();
    const std::string farewell = "Thank you for calling! " + std::string(100, '.');
    EXPECT_EXIT(
        {
            gCallerLine = platform::AttachMemoryLine(1);
            platform::AddExitHandler(ReportWhatTheCallerGot);  // runs after the door's own
            DoorLibraryInit();
            // A busy line: the text waits in the port's output buffer.
            gCallerLine->SetWriteRoom(0);
            RemoteWrite(farewell);
            platform::AddExitHandler(LineTakesOutputAgain);  // runs before the door's own
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "caller got \\[" + farewell + "\x1b\\[0m\\]");
}

// Every way the door ends leaves an ANSI caller's terminal in its own
// colours: one ESC[0m after the last text, and none for a plain-text caller.
struct EndCase {
    const char* name;
    const char* terminal;
    void (*end)();
    int exitCode;
    const char* tail;  // the last bytes the caller gets
};
const EndCase kEnds[] = {
    {"NormalEnd", "ANS", [] { std::exit(0); }, 0, "bold\x1b\\[0m"},
    {"SessionEnd", "ANS", [] { DoorEndSession(); }, 0, "bold\x1b\\[0m"},
    {"SignalEnd", "ANS", [] { DoorEndOnSignal(); }, 0, "bold\x1b\\[0m"},
    {"RuntimeError", "ANS", [] { platform::RuntimeError(5, "somewhere"); }, 5, "bold\x1b\\[0m"},
    {"ShutdownThenExit", "ANS", [] { DoorShutdown(); std::exit(0); }, 0, "bold\x1b\\[0m"},
    {"AsciiCallerGetsNoReset", "ASC", [] { std::exit(0); }, 0, "bold"},
};

class DoorEnds : public SessionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DoorEnds, AnsiCallerGetsItsColoursBackOnce) {
    const EndCase& c = GetParam();
    info_.SetLocalSession(false);
    info_.SetTerminalType(c.terminal);
    WriteDropFiles();
    EXPECT_EXIT(
        {
            gCallerLine = platform::AttachMemoryLine(1);
            platform::AddExitHandler(ReportWhatTheCallerGot);  // runs after the door's own
            DoorLibraryInit();
            RemoteWrite("\x1b[1;36mbold");
            c.end();
        },
        ::testing::ExitedWithCode(c.exitCode), std::string("caller got \\[\x1b\\[1;36m") + c.tail + "\\]");
}

INSTANTIATE_TEST_SUITE_P(Ends, DoorEnds, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(SessionTest, CaptureDirectoryThatDoesNotExistIsARuntimeError) {
    config_.SetCaptureDir((dir_ / "nowhere").string());
    info_.SetCaptureOn(true);
    WriteDropFiles();
    EXPECT_EXIT(DoorStartup(), ::testing::ExitedWithCode(3), "Runtime error 3");
}

// A sysop clearing out old captures removes the directory while a caller is
// on: the file the door holds open lives on until it is closed, so the
// session goes on to its end and the caller's record is written back.
TEST_F(SessionTest, CaptureDirectoryRemovedDuringTheSessionDoesNotEndIt) {
    const fs::path captures = dir_ / "captures";
    fs::create_directories(captures);
    config_.SetCaptureDir(captures.string());
    info_.SetCaptureOn(true);
    WriteDropFiles();
    EXPECT_EXIT(
        {
            Start();
            fs::remove_all(captures);
            for (int i = 0; i < 40; ++i) DoorWriteLn("text the caller sees after the directory went");
            gNow += 1092;
            DoorShutdown();
            DoorInfoRecord back;
            std::exit(ReadDoorInfo((dir_ / "SXDOOR.1").string(), back) == 0 && back.SecondsLeft() == 3540 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(captures));  // and nothing made it again
}

// ---- failed file operations --------------------------------------------------

TEST_F(SessionTest, BrokenDropFilesEndWithTheRuntimeErrorNumber) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& dir);
        int exitCode;
    } cases[] = {
        {"short CONFIG", [](const fs::path& d) { fs::resize_file(d / "CONFIG.1", 9999); }, 100},
        {"short SXDOOR", [](const fs::path& d) { fs::resize_file(d / "SXDOOR.1", 1452); }, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteDropFiles();
        chmod((dir_ / "SXDOOR.1").c_str(), 0644);
        WriteDropFiles();
        k.spoil(dir_);
        EXPECT_EXIT(DoorStartup(), ::testing::ExitedWithCode(k.exitCode), "Runtime error");
    }
}

// The report names the step that failed, on that file: a step left over from
// an earlier file operation would send the sysop looking in the wrong place.
TEST_F(SessionTest, RuntimeErrorNamesTheFailedStepOfTheDropFile) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& dir);
        enum { kAtStart, kAtEnd, kDropDirGoneAtEnd } when;
        int exitCode;
        std::string report;  // a pattern for standard error
    } cases[] = {
        {"short CONFIG", [](const fs::path& d) { fs::resize_file(d / "CONFIG.1", 9999); }, Case::kAtStart, 100,
         "Runtime error 100 at read .*CONFIG\\.1"},
        {"short SXDOOR", [](const fs::path& d) { fs::resize_file(d / "SXDOOR.1", 1452); }, Case::kAtStart, 100,
         "Runtime error 100 at read .*SXDOOR\\.1"},
        // Read at the start, as the door only reads it then; the write-back
        // at the end is refused.
        {"read-only SXDOOR", [](const fs::path& d) { chmod((d / "SXDOOR.1").c_str(), 0444); }, Case::kAtEnd, 5,
         "Runtime error 5 at create .*SXDOOR\\.1"},
        {"drop directory gone at the end", nullptr, Case::kDropDirGoneAtEnd, 3,
         "Runtime error 3 at create .*gone.SXDOOR\\.1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        chmod((dir_ / "SXDOOR.1").c_str(), 0644);
        WriteDropFiles();
        if (k.spoil) k.spoil(dir_);
        EXPECT_EXIT(
            {
                Start();
                if (k.when == Case::kDropDirGoneAtEnd) Session.NodeConfig.SetDropDir((dir_ / "gone").string());
                if (k.when != Case::kAtStart) DoorShutdown();
                std::exit(99);
            },
            ::testing::ExitedWithCode(k.exitCode), k.report);
    }
}

// ---- the port ----------------------------------------------------------------

TEST_F(SessionTest, LocalSessionMakesNoPortCall) {
    info_.SetCaptureOn(true);
    WriteDropFiles();
    CommError = 4242;  // every port operation would set it
    DoorStartup();
    EXPECT_EQ(Session.Port, nullptr);
    EXPECT_EQ(CommError, 4242);
    EXPECT_TRUE(Session.CaptureOpen);  // capture still opened
    DoorShutdown();
    EXPECT_EQ(CommError, 4242);
}

TEST_F(SessionTest, PortIsOpenedAtTheCallersSpeedWithTheLinesKeptUp) {
    info_.SetLocalSession(false);
    info_.SetConnectSpeed(19200);
    WriteDropFiles();
    auto line = platform::AttachMemoryLine(1);
    DoorStartup();
    PortRecord* p = Session.Port;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->BaseAddress, 0x3F8);
    EXPECT_EQ(p->InSize, 1000);
    EXPECT_EQ(p->OutSize, 1000);
    EXPECT_EQ(p->Baud, 19200);
    EXPECT_EQ(p->Parity, ParityNone);
    EXPECT_EQ(p->DataBits, 8);
    EXPECT_EQ(p->StopBits, 1);
    EXPECT_EQ(p->Options & (PortOptRestoreUart | PortOptDropLines), 0);
    EXPECT_EQ(p->ModemControl & 0x03, 0x03);  // DTR and RTS
    EXPECT_TRUE(line->Dtr());
    EXPECT_TRUE(line->Rts());
    EXPECT_EQ(line->Format().baud, 19200u);
    EXPECT_EQ(line->Format().dataBits, 8);
    EXPECT_EQ(line->Format().parity, 'N');
    EXPECT_EQ(line->Format().stopBits, 1);
    // Exactly one port is open: the first open was closed again.
    int open = 0;
    for (int slot = 1; slot <= PortTableSlots; ++slot) open += PortTableSlot(slot) != nullptr;
    EXPECT_EQ(open, 1);

    RemoteWrite("Goodbye!");
    DoorShutdown();
    EXPECT_EQ(Session.Port, nullptr);
    // Drained before the close, the caller's own colours given back last.
    EXPECT_EQ(line->TakeSent(), "Goodbye!\x1b[0m");
    EXPECT_TRUE(line->Dtr());                  // the modem keeps the line
    EXPECT_TRUE(line->Rts());
}

TEST_F(SessionTest, ConfiguredBaseAddressPicksTheCardThere) {
    info_.SetLocalSession(false);
    config_.SetComPort(1);
    config_.SetComBaseText("$2F8");
    WriteDropFiles();
    auto line = platform::AttachMemoryLine(2);  // the card at 2F8h is COM2's
    DoorStartup();
    ASSERT_NE(Session.Port, nullptr);
    EXPECT_EQ(Session.Port->BaseAddress, 0x2F8);
    EXPECT_EQ(Session.Port->ComIndex, 0);
    EXPECT_EQ(line->Format().baud, 19200u);
}

TEST_F(SessionTest, RefusedSpeedLeavesTheUartAsItWasWithoutAMessage) {
    info_.SetLocalSession(false);
    info_.SetConnectSpeed(0);
    WriteDropFiles();
    auto line = platform::AttachMemoryLine(1);
    DoorStartup();
    ASSERT_NE(Session.Port, nullptr);
    EXPECT_EQ(Session.Port->DataBits, 8);
    EXPECT_EQ(Session.Port->StopBits, 1);
}

TEST_F(SessionTest, ConnectSpeedZeroOrRefusedKeepsTheUart) {
    struct Case {
        int32_t speed;
        uint32_t baud;
        int dataBits;
        char parity;
    } cases[] = {
        {0, 2400, 8, 'N'},      // the speed the BBS left, the format 8N1
        {50, 2400, 7, 'E'},     // below 110: refused, the UART stays as it was
        {230400, 2400, 7, 'E'}, // above 115200: the same
        {9600, 9600, 8, 'N'},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.speed);
        if (Session.Port) PortClose(Session.Port);
        platform::MachineReset();
        SerialLayerReset();
        info_.SetLocalSession(false);
        info_.SetConnectSpeed(k.speed);
        WriteDropFiles();
        auto line = platform::AttachMemoryLine(1);
        // The BBS left COM1 at 2400 bits per second, 7E1 (divisor 48).
        platform::OpenPortLine(0x3F8);
        platform::IoWrite(0x3F8 + uart::LCR, uart::LCR_DLAB);
        platform::IoWrite(0x3F8 + uart::DLL, 48);
        platform::IoWrite(0x3F8 + uart::DLM, 0);
        platform::IoWrite(0x3F8 + uart::LCR, uart::LCR_WLEN7 | uart::LCR_PARITY | uart::LCR_EPAR);
        Start();  // goes on without a message
        ASSERT_NE(Session.Port, nullptr);
        EXPECT_EQ(line->Format().baud, k.baud);
        EXPECT_EQ(line->Format().dataBits, k.dataBits);
        EXPECT_EQ(line->Format().parity, k.parity);
        EXPECT_EQ(line->Format().stopBits, 1);
        EXPECT_TRUE(line->Dtr());
        EXPECT_TRUE(line->Rts());
    }
}

TEST_F(SessionTest, PortThatCannotBeOpenedEndsWithItsNumber) {
    info_.SetLocalSession(false);
    config_.SetComPort(9);  // the serial layer knows eight ports
    WriteDropFiles();
    EXPECT_EXIT(DoorStartup(), ::testing::ExitedWithCode(1), "Failed to open port: [0-9]+");
}

// ---- the local screen ----------------------------------------------------------

TEST_F(SessionTest, WindowAndCursorAfterStartup) {
    struct Case {
        bool statusLine;
        int x, y;                 // screen cursor before
        int top, wantX, wantY;    // window top, cursor in the window after
    } cases[] = {
        {true, 5, 10, 3, 5, 8},   // keeps its screen position
        {true, 5, 2, 3, 1, 1},    // from rows 1-2: the window's first position
        {true, 5, 1, 3, 1, 1},
        {false, 5, 10, 1, 1, 10}, // column 1 of the row it was on
        {false, 5, 1, 1, 1, 2},   // from row 1 it ends on row 2
    };
    for (const Case& k : cases) {
        info_.SetStatusLineOn(k.statusLine);
        WriteDropFiles();
        ResetSessionState();
        platform::ScreenReset();
        platform::ConsoleInit();
        platform::ConGotoXY(k.x, k.y);
        Session.SessionStartTick = gNow;
        DoorStartup();
        int left, top, right, bottom;
        platform::ConWindowRect(&left, &top, &right, &bottom);
        EXPECT_EQ(top, k.top) << k.statusLine << " " << k.x << "," << k.y;
        EXPECT_EQ(bottom, 25);
        EXPECT_EQ(Session.BottomRow, 25);
        EXPECT_EQ(platform::ConWhereX(), k.wantX) << k.statusLine << " " << k.x << "," << k.y;
        EXPECT_EQ(platform::ConWhereY(), k.wantY) << k.statusLine << " " << k.x << "," << k.y;
        // The tracked cursor stands where the console cursor is, on the screen.
        EXPECT_EQ(Session.LocalX, k.wantX);
        EXPECT_EQ(Session.LocalY, k.wantY + top - 1);
        EXPECT_EQ(Session.StatusRefreshTick, gNow);
        EXPECT_EQ(Session.LastKeyTick, gNow);
        if (k.statusLine) {
            EXPECT_EQ(support::ScreenRow(1, 1, 11), "Jane Caller");
            EXPECT_EQ(platform::ScreenAttr(2, 80), 0x1F);
        } else {
            EXPECT_EQ(support::ScreenRow(1), std::string(80, ' '));
        }
    }
}

TEST_F(SessionTest, TerminalModeIsAnsiOnlyForExactlyANS) {
    struct Case {
        const char* type;
        const char* mode;
    } cases[] = {{"ANS", "ANS"}, {"ans", "ASC"}, {"AN", "ASC"}, {"", "ASC"}, {"ASC", "ASC"}};
    for (const Case& k : cases) {
        info_.SetTerminalType(k.type);
        WriteDropFiles();
        Start();
        EXPECT_STREQ(Session.TerminalMode, k.mode) << k.type;
    }
}

// ---- start-up failures on the local screen ------------------------------------

// The dying child writes rows 1..6 of the local screen here, 80 cells each.
std::string gScreenDumpPath;
void DumpScreenToFile() {
    std::string rows;
    for (int row = 1; row <= 6; ++row) rows += support::ScreenRow(row) + "\n";
    support::WriteWhole(gScreenDumpPath, rows);
}

// The screen rows that lines of text fill, a line longer than 80 characters
// running on into the next row; blank rows up to `count`.
std::string Rows(const std::vector<std::string>& lines, std::size_t count) {
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        for (std::size_t from = 0; from == 0 || from < line.size(); from += 80) rows.push_back(line.substr(from, 80));
    rows.resize(count);
    std::string text;
    for (std::string row : rows) {
        row.resize(80, ' ');
        text += row + "\n";
    }
    return text;
}

TEST_F(SessionTest, StartupFailuresShowTheirMessageOnTheLocalScreen) {
    const std::string sq = "\xFE ";  // the PC's small filled square, then a space
    const std::string title(DoorTitleLine()), rule(75, '-');
    const std::string upperDir = UpperCase(dir_.string());
    // Longer than 80 characters: the first 80 are kept, without a backslash.
    const std::string longSystem = dir_.string() + "/" + std::string(90, 'x');
    const std::string longLine = sq + "File Not Found: " + UpperCase(longSystem.substr(0, 80)) + "\\CONFIG.1";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string system;   // "-" leaves SYSTEM unset
        bool writeConfig, writeDoorInfo, localSession;
        std::vector<std::string> rows;  // the lines from row 1 on, blank rows after
    } cases[] = {
        {"no argument", {}, dir_.string(), true, true, true,
         {title, rule, "Usage  : DOORNAME <Node Number>"}},
        {"bad node", {"1x", "0"}, dir_.string(), true, true, true, {title, rule, sq + "Invalid Node Number!"}},
        {"SYSTEM unset", {"1", "0"}, "-", true, true, true,
         {title, rule, sq + "You Must have enviroment SYSTEM set to point to your bbs path!",
          sq + "Example: SET SYSTEM=C:\\BBS\\",
          sq + "On Linux: export SYSTEM=/srv/bbs   (the directory that holds CONFIG.1)"}},
        {"SYSTEM empty", {"1", "0"}, "", true, true, true,
         {title, rule, sq + "You Must have enviroment SYSTEM set to point to your bbs path!",
          sq + "Example: SET SYSTEM=C:\\BBS\\",
          sq + "On Linux: export SYSTEM=/srv/bbs   (the directory that holds CONFIG.1)"}},
        {"CONFIG missing", {"1", "0"}, dir_.string(), false, false, true,
         {title, rule, sq + "File Not Found: " + upperDir + "\\\\CONFIG.1"}},
        {"SYSTEM cut to 80", {"1", "0"}, longSystem, false, false, true, {title, rule, longLine}},
        {"SXDOOR missing", {"1", "0"}, dir_.string(), true, false, true,
         {title, rule, sq + "File Not Found: " + upperDir + "\\SXDOOR.1"}},
        // No clearing and no title: the line goes where the cursor stands.
        {"port", {"1", "0"}, dir_.string(), true, true, false,
         {"left by the BBS", "", "", "", sq + "Failed to open port: " + std::to_string(CommBadComIndex),
          "COM9: the serial layer knows COM1 to COM8 only"}},
    };
    gScreenDumpPath = (dir_ / "screen.txt").string();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(dir_ / "CONFIG.1");
        fs::remove(dir_ / "SXDOOR.1");
        fs::remove(gScreenDumpPath);
        info_.SetLocalSession(k.localSession);
        config_.SetComPort(k.localSession ? 1 : 9);  // the serial layer knows eight ports
        WriteDropFiles();
        if (!k.writeConfig) fs::remove(dir_ / "CONFIG.1");
        if (!k.writeDoorInfo) fs::remove(dir_ / "SXDOOR.1");
        if (k.system == "-") unsetenv("SYSTEM");
        else setenv("SYSTEM", k.system.c_str(), 1);
        SetArgs(k.args);
        EXPECT_EXIT(
            {
                platform::ScreenReset();
                platform::ConsoleInit();
                platform::ConWrite("left by the BBS", 15);
                platform::ConGotoXY(1, 5);
                platform::AddExitHandler(DumpScreenToFile);
                Start();
                std::exit(99);  // not reached
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(support::ReadWhole(gScreenDumpPath), Rows(k.rows, 6));
    }
}

// ---- DoorFatal -----------------------------------------------------------------

void ReportScreen() {
    // Runs as an exit handler in the dying child: what the local screen shows.
    std::string title = support::ScreenRow(1, 1, 80), rule = support::ScreenRow(2, 1, 80), message = support::ScreenRow(3, 1, 20);
    std::fprintf(stderr, "[%s][%s][%s]\n", title.c_str(), rule.c_str(), message.c_str());
}

TEST(DoorFatalTest, ClearsTheScreenAndShowsTitleRuleAndMessage) {
    ASSERT_EQ(DoorTitleLine().size(), 75u);
    const std::string title = std::string(DoorTitleLine()) + std::string(5, ' ');
    const std::string rule = std::string(75, '-') + std::string(5, ' ');
    const std::string expected = "\\[" + title + "\\]\\[" + rule + "\\]\\[Something went wrong\\]";
    EXPECT_EXIT(
        {
            platform::ScreenReset();
            platform::ConsoleInit();
            platform::ConWrite("junk", 4);
            platform::AddExitHandler(ReportScreen);
            DoorFatal("Something went wrong");
        },
        ::testing::ExitedWithCode(1), expected);
}

}  // namespace
