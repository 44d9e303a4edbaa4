// What the UART driver sees of the virtual PC, access by access: a fixed
// workload (the door's two opens, coloured text, caller input, XON/XOFF and
// CTS holds, the receive water marks, a drain and a close) on an in-memory
// line, its register trace (port, direction, value) compared with the one
// stored in register_trace.txt. Any change to the card, the 8259s or the
// delivery of interrupts that the driver could notice shows up here.
//
// PELZO_RECORD_TRACE=1 writes the trace anew instead (only after a change
// that is meant to alter what the driver sees).
//
// A descriptor-backed line (a socket as fd:N) takes the card's other road to
// the host, batched output: the same coloured text there must show the
// driver the same accesses as on the in-memory line and reach the far end
// byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm_fixture.h"
#include "door/input/color_write.h"
#include "door/output/ansi_interpreter.h"
#include "door/output/color_writer.h"
#include "door/session/session_state.h"
#include "platform/pump/port_line.h"
#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "support/io_trace_testing.h"
#include "video/video_writer.h"

namespace {

const char* const kTracePath = PELZO_SOURCE_DIR "/tests/comm/register_trace.txt";

std::vector<std::string> g_trace;

void Record(uint16_t port, bool write, uint8_t value) {
    char line[16];
    std::snprintf(line, sizeof line, "%c %04X %02X", write ? 'W' : 'R', port, value);
    g_trace.emplace_back(line);
}

class RegisterTraceTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        platform::ConsoleInit();
        VideoInit();
        ResetSessionState();
        ResetAnsiInterpreter();
        SetSessionTerminalMode(TerminalMode::Ansi);
        Session.BottomRow = 25;
        FakeClock::Install(1000, 0);
        g_trace.clear();
    }
    void TearDown() override {
        platform::SetIoTrace(nullptr);
        Session.Port = nullptr;
        CommTest::TearDown();
        if (fds_[0] >= 0) {
            unsetenv("COM1");
            close(fds_[0]);
            close(fds_[1]);
            fds_[0] = fds_[1] = -1;
        }
    }

    // A second live card, quiet: every access of the driver then goes through
    // the port dispatch, where the trace sees it. With COM1 the only live card
    // its hot registers are answered inside the driver's own code, which the
    // trace cannot see; TheLoneCardLeavesWhatTwoLiveCardsLeave shows that
    // way to end the same, and tests/platform/lone_card_delivery_test
    // compares the two access by access.
    void TraceEveryAccess() {
        second_ = Attach(2);
        ASSERT_TRUE(platform::OpenPortLine(0x2F8));
    }
    std::shared_ptr<platform::MemoryLineEnd> second_;

    // COM1's line from now on: a socket whose far end the test reads.
    void UseSocketLine() {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        setenv("COM1", ("fd:" + std::to_string(fds_[0])).c_str(), 1);
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    }
    // The caller reads as the door writes, as a caller does: a socket that
    // nobody reads fills up (a local socket takes only a few hundred
    // one-byte writes), and a line that holds the door back shows the driver
    // a transmitter that stays full.
    void StartFarEndReader() {
        farEndStop_ = false;
        farEndReader_ = std::thread([this] {
            char buf[4096];
            while (!farEndStop_) {
                pollfd pfd{fds_[1], POLLIN, 0};
                if (poll(&pfd, 1, 5) <= 0) continue;
                for (ssize_t n; (n = read(fds_[1], buf, sizeof buf)) > 0;) {
                    std::lock_guard<std::mutex> lock(farEndMutex_);
                    farEnd_.append(buf, static_cast<std::size_t>(n));
                }
            }
        });
    }
    // What the far end has read once `expected` bytes arrived (or a second
    // of idle waits passed, which let the card hand over what it holds).
    std::string FarEndRead(std::size_t expected) {
        for (int turn = 0; turn < 200; ++turn) {
            {
                std::lock_guard<std::mutex> lock(farEndMutex_);
                if (farEnd_.size() >= expected) break;
            }
            platform::IdleWait(5);
        }
        farEndStop_ = true;
        farEndReader_.join();
        return farEnd_;
    }
    int fds_[2] = {-1, -1};
    std::thread farEndReader_;
    std::atomic<bool> farEndStop_{false};
    std::mutex farEndMutex_;
    std::string farEnd_;

    void ReadAll(PortRecord* p) {
        char c = 0;
        while (PortInputWaiting(p)) PortReadChar(p, c);
    }

    // The door's start: an open as the BBS left the port, closed again, then
    // the session's open at the caller's speed.
    PortRecord* OpenAsTheDoorDoes() {
        PortRecord* p = nullptr;
        PortSetComDefaults(0, kCom1, 4, 0x0C);
        PortOpenAsIs(p, 0, 2148, 4096);
        PortClearOptions(p, 0x30);
        PortSetDtr(p, true);
        PortSetRts(p, true);
        PortClose(p);
        PortOpenAsIs(p, 0, 1000, 1000);
        PortSetFormat(p, 38400, ParityNone, 8, 1);
        PortClearOptions(p, 0x30);
        PortSetDtr(p, true);
        PortSetRts(p, true);
        return p;
    }

    void Workload() {
        line = Attach(1);
        PortRecord* p = OpenAsTheDoorDoes();
        ASSERT_NE(p, nullptr);
        Session.Port = p;
        for (int i = 0; i < 8; ++i) {
            DoorWriteColorLn("@X1FWelcome @X0Ato the @X4Eboard@X07, line " + std::to_string(i));
        }
        Receive("hello");
        ReadAll(p);

        // XON/XOFF: the caller pauses the door, then lets it go on.
        PortSetXonXoff(p, true, 100, 20, XonXoffTransmit | XonXoffReceive);
        Receive("\x13");
        DoorWriteColor("@X0Cheld by XOFF");
        Pump();
        Receive("\x11");
        // The door's input ring passes its high mark: an XOFF goes out.
        Receive(std::string(120, 'k'));
        ReadAll(p);
        PortSetXonXoff(p, false, 0, 0, 0);

        // CTS holds the output; RTS pauses the caller at the high mark.
        PortSetHardwareFlow(p, true, 120, 20, HwFlowUseRts | HwFlowNeedCts);
        line->SetCts(false);
        Pump();
        DoorWriteColor("@X0Bheld by CTS");
        Pump();
        line->SetCts(true);
        Pump();
        Receive(std::string(140, 'r'));
        ReadAll(p);
        PortSetHardwareFlow(p, false, 0, 0, 0);

        // Carrier gone while text is on its way, and the session's end.
        DoorWriteColorLn("@X07Goodbye");
        line->SetDcd(false);
        Pump();
        PortCarrier(p);
        PortDrain(p, 100);
        Session.Port = nullptr;
        PortClose(p);
    }

    // Text past the bytes that leave at once after a quiet spell, so the
    // card batches the rest; traced from the open to the last byte written.
    PortRecord* TracedColourText() {
        PortRecord* p = OpenAsTheDoorDoes();
        if (!p) return nullptr;
        Session.Port = p;
        platform::SetIoTrace(Record);
        for (int i = 0; i < 60; ++i) {
            DoorWriteColorLn("@X1FWelcome @X0Ato the @X4Eboard@X07, line " + std::to_string(i));
        }
        platform::SetIoTrace(nullptr);
        return p;
    }
};

// LSR's transmitter-empty bit tells whether a batch still waits for the
// host: the one thing a batching line shows the driver differently.
std::vector<std::string> WithoutTransmitterEmpty(std::vector<std::string> trace) {
    constexpr unsigned kCom1Lsr = 0x3F8 + uart::LSR;
    for (std::string& l : trace) {
        unsigned port = 0, value = 0;
        char dir = 0;
        if (std::sscanf(l.c_str(), "%c %X %X", &dir, &port, &value) != 3 || dir != 'R' ||
            port != kCom1Lsr)
            continue;
        char line[16];
        std::snprintf(line, sizeof line, "R %04X %02X", port, value & ~unsigned{uart::LSR_TEMT});
        l = line;
    }
    return trace;
}

TEST_F(RegisterTraceTest, ASocketLineShowsTheDriverWhatTheMemoryLineShows) {
    TraceEveryAccess();
    line = Attach(1);
    ASSERT_NE(TracedColourText(), nullptr);
    Pump();
    const std::vector<std::string> onMemory = WithoutTransmitterEmpty(g_trace);
    const std::string sentOnMemory = line->TakeSent();
    ASSERT_GT(sentOnMemory.size(), 2000u);

    TearDown();
    SetUp();
    TraceEveryAccess();
    UseSocketLine();
    StartFarEndReader();
    const PortRecord* onSocketPort = TracedColourText();
    const std::string sentOnSocket = FarEndRead(sentOnMemory.size());
    ASSERT_NE(onSocketPort, nullptr);
    const std::vector<std::string> onSocket = WithoutTransmitterEmpty(g_trace);
    EXPECT_EQ(sentOnSocket, sentOnMemory);

    std::size_t same = 0;
    while (same < onMemory.size() && same < onSocket.size() && onMemory[same] == onSocket[same]) ++same;
    EXPECT_TRUE(same == onMemory.size() && same == onSocket.size())
        << "the traces part at access " << same + 1 << " of " << onMemory.size() << ": memory "
        << (same < onMemory.size() ? onMemory[same] : "(end)") << ", socket "
        << (same < onSocket.size() ? onSocket[same] : "(end)");
}

TEST_F(RegisterTraceTest, DriverSeesTheStoredTrace) {
    TraceEveryAccess();
    platform::SetIoTrace(Record);
    Workload();
    platform::SetIoTrace(nullptr);
    ASSERT_GT(g_trace.size(), 1000u);

    if (const char* record = std::getenv("PELZO_RECORD_TRACE"); record && *record == '1') {
        std::ofstream out(kTracePath);
        for (const auto& l : g_trace) out << l << '\n';
        GTEST_SKIP() << "trace written to " << kTracePath;
    }
    std::ifstream in(kTracePath);
    ASSERT_TRUE(in) << "no stored trace at " << kTracePath;
    std::vector<std::string> stored;
    for (std::string l; std::getline(in, l);) stored.push_back(l);

    std::size_t same = 0;
    while (same < stored.size() && same < g_trace.size() && stored[same] == g_trace[same]) ++same;
    if (same == stored.size() && same == g_trace.size()) return;
    std::string context;
    for (std::size_t i = same >= 5 ? same - 5 : 0; i < same + 5; ++i) {
        context += "  #" + std::to_string(i + 1) + "  stored: " +
                   (i < stored.size() ? stored[i] : "(end)") +
                   "   now: " + (i < g_trace.size() ? g_trace[i] : "(end)") + "\n";
    }
    FAIL() << "the trace parts from the stored one at access " << same + 1 << " of "
           << stored.size() << " (now " << g_trace.size() << "):\n"
           << context;
}

// The whole workload with COM1 the only live card (its hot registers
// answered in the driver) and with a second one live (every access through
// the port dispatch): the caller gets the same bytes, the door the same
// input, and the 8259s and the card are left as they were.
TEST_F(RegisterTraceTest, TheLoneCardLeavesWhatTwoLiveCardsLeave) {
    struct Ending {
        std::string sent;
        std::vector<uint8_t> registers;
    };
    const auto run = [this](bool secondLive) {
        TearDown();
        SetUp();
        if (secondLive) TraceEveryAccess();
        Workload();
        Ending e{line->TakeSent(), {}};
        for (uint16_t port : {uart::PIC1_CMD, uart::PIC1_DATA, uart::PIC2_CMD, uart::PIC2_DATA})
            e.registers.push_back(platform::IoRead(port));
        for (uint16_t reg : {uart::IER, uart::LCR, uart::MCR, uart::LSR})
            e.registers.push_back(platform::IoRead(static_cast<uint16_t>(kCom1 + reg)));
        return e;
    };
    const Ending lone = run(false);
    const Ending two = run(true);
    ASSERT_GT(two.sent.size(), 500u);
    EXPECT_EQ(lone.sent, two.sent);
    EXPECT_EQ(lone.registers, two.registers);
}

}  // namespace
