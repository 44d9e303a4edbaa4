// Host lines on real descriptors: a pseudo-terminal and a socket carrying
// bytes both ways through the card, hang-up when the far side closes, the
// signals, and the line settings a sysop writes into COMn.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hw/uart_16550.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "platform/pump/port_line.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"

namespace {

using namespace uart;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kCom1 = 0x3F8;

uint8_t In(uint16_t reg) { return platform::CardIn(kCom1, reg); }
void Out(uint16_t reg, uint8_t v) { platform::CardOut(kCom1, reg, v); }

// Runs the machine until done() or two seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        if (done()) return true;
        platform::IdleWait(5);
    }
    return done();
}

// Everything the far end can read within the pump.
std::string Drain(int fd, std::size_t want) {
    std::string got;
    PumpUntil([&] {
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        return got.size() >= want;
    });
    return got;
}

// Reads what the card received, byte by byte through RBR.
std::string Receive(std::size_t want) {
    std::string got;
    PumpUntil([&] {
        while (In(LSR) & LSR_DR) got += static_cast<char>(In(RBR));
        return got.size() >= want;
    });
    return got;
}

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

void WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else platform::IdleWait(1);
    }
}

void Send(const std::string& data) {
    for (char c : data) {
        while (!(In(LSR) & LSR_THRE)) {
        }
        Out(THR, static_cast<uint8_t>(c));
    }
}

class HostLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        platform::ClearLineSignals();
    }
    void TearDown() override {
        platform::MachineReset();
        platform::ClearLineSignals();
        if (far >= 0) close(far);
    }
    int far = -1;
};

TEST_F(HostLineTest, PseudoTerminalCarriesBytesBothWaysAndHangsUp) {
    far = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0);
    ASSERT_EQ(grantpt(far), 0);
    ASSERT_EQ(unlockpt(far), 0);
    auto line = platform::OpenHostLineSetting(ptsname(far));
    ASSERT_NE(line, nullptr);
    platform::SetTestLine(1, std::move(line));
    Out(FCR, FCR_ENABLE_FIFO | FCR_TRIGGER_8);

    EXPECT_EQ(In(MSR) & (MSR_DCD | MSR_CTS | MSR_DSR), MSR_DCD | MSR_CTS | MSR_DSR)
        << "a pseudo-terminal has no modem lines: all up";
    // Every byte value, raw (no CR/LF mapping, no echo, FF not doubled).
    std::string out = Pattern(3000);
    Send(out);
    EXPECT_EQ(Drain(far, out.size()), out);
    std::string in = Pattern(2000).substr(1);
    WriteAll(far, in);
    EXPECT_EQ(Receive(in.size()), in);

    close(far);
    far = -1;
    EXPECT_TRUE(PumpUntil([] { return (In(MSR) & MSR_DCD) == 0; })) << "carrier lost";
    Send("after");
    EXPECT_TRUE(PumpUntil([] { return (In(LSR) & LSR_TEMT) != 0; })) << "a dead line takes everything";
}

TEST_F(HostLineTest, InheritedSocketIsUpUntilThePeerCloses) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    far = pair[0];
    fcntl(far, F_SETFL, O_NONBLOCK);
    setenv("COM1", ("fd:" + std::to_string(pair[1])).c_str(), 1);
    EXPECT_EQ(In(MSR) & MSR_DCD, MSR_DCD);
    unsetenv("COM1");
    Send("hi\xFF");
    EXPECT_EQ(Drain(far, 3), "hi\xFF");
    WriteAll(far, "yo");
    EXPECT_EQ(Receive(2), "yo");
    EXPECT_EQ(fcntl(pair[1], F_GETFL) & O_NONBLOCK, 0) << "the inherited descriptor is left blocking";
    close(far);
    far = -1;
    EXPECT_TRUE(PumpUntil([] { return (In(MSR) & MSR_DCD) == 0; }));
    close(pair[1]);
}

// connect:PORT as a BBS host offers its caller: the card's bytes go over
// the connection as they are (FF not doubled, no telnet offers), key strokes
// are not held back for a fuller packet, a child program is handed the same
// connection, and the carrier drops when the host closes.
TEST_F(HostLineTest, ConnectLineCarriesPlainBytesUntilTheHostCloses) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string setting = "connect:" + std::to_string(ntohs(a.sin_port));
    setenv("COM1", setting.c_str(), 1);
    EXPECT_EQ(In(MSR) & MSR_DCD, MSR_DCD);  // the port's set-up opens the card's line here
    unsetenv("COM1");
    far = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(far, 0);
    fcntl(far, F_SETFL, O_NONBLOCK);
    Send("hi\xFF");
    EXPECT_EQ(Drain(far, 3), "hi\xFF");
    WriteAll(far, "yo\xFF");
    EXPECT_EQ(Receive(3), "yo\xFF");

    const std::vector<platform::CardLineForChild> lines = platform::CardLinesForChild();
    ASSERT_EQ(lines.size(), 1u);
    const int fd = lines[0].line.inheritFd;
    EXPECT_EQ(lines[0].line.setting, "fd:" + std::to_string(fd));
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);

    close(far);
    far = -1;
    EXPECT_TRUE(PumpUntil([] { return (In(MSR) & MSR_DCD) == 0; }));
}

TEST_F(HostLineTest, HangUpSignalIsACarrierLossAndTerminateIsRecorded) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    far = pair[0];
    auto line = platform::OpenHostLineSetting("fd:" + std::to_string(pair[1]));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->HungUp());
    raise(SIGHUP);
    EXPECT_TRUE(line->HungUp());
    EXPECT_FALSE(line->Inputs().dcd);
    EXPECT_FALSE(platform::TerminateRequested());
    raise(SIGTERM);
    EXPECT_TRUE(platform::TerminateRequested());
    line.reset();
    close(pair[1]);
}

TEST_F(HostLineTest, IdleWaitWakesForInput) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    far = pair[0];
    platform::SetTestLine(1, platform::OpenHostLineSetting("fd:" + std::to_string(pair[1])));
    Out(IER, 0);  // the port's set-up opens the card's line
    WriteAll(far, "k");
    auto start = Clock::now();
    platform::IdleWait(3000);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(In(LSR) & LSR_DR, LSR_DR);
    platform::MachineReset();
    close(pair[1]);
}

TEST_F(HostLineTest, SettingsThatNameNoUsableLineGiveNone) {
    for (const char* setting : {"", "fd:", "fd:x1", "fd:99999", "fd:-1", "telnet:fd:", "listen:0",
                             "listen:70000", "listen:port", "/nonexistent/ttyS0", "/dev/null"}) {
        EXPECT_EQ(platform::OpenHostLineSetting(setting), nullptr) << setting;
    }
    EXPECT_EQ(platform::OpenHostLine(0), nullptr);
    EXPECT_EQ(platform::OpenHostLine(9), nullptr);
}

TEST_F(HostLineTest, TestLineIsTakenOnceByTheNextOpen) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    far = pair[0];
    setenv("COM3", "/nonexistent/ttyS2", 1);
    platform::SetTestLine(3, platform::OpenHostLineSetting("fd:" + std::to_string(pair[1])));
    EXPECT_NE(platform::OpenHostLine(3), nullptr);
    EXPECT_EQ(platform::OpenHostLine(3), nullptr) << "then COM3 from the environment again";
    unsetenv("COM3");
    close(pair[1]);
}

}  // namespace

// The card holds a short burst for the host in one batch; a program that ends
// right after its last line must still hand that line to the caller.
TEST(HostLineExitTest, OutputHeldByTheCardReachesTheCallerAtExit) {
    int far = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0);
    ASSERT_EQ(grantpt(far), 0);
    ASSERT_EQ(unlockpt(far), 0);
    std::string path = ptsname(far);
    const std::string farewell = "Thank you for calling.\r\n";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::MachineReset();
        platform::SetTestLine(1, platform::OpenHostLineSetting(path));
        Send(farewell);
        platform::DosExit(0);
    }
    std::string got = Drain(far, farewell.size());
    int status = 0;
    waitpid(child, &status, 0);
    close(far);
    EXPECT_EQ(got, farewell);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
