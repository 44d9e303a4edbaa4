// A card on a descriptor-backed line serves its line between register
// accesses only when something is there to move or a paced duty is due. What
// a driver sees must not change with that: these loops make nothing but port
// reads, with interrupts off and no idle wait, and each must still end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hw/uart_16550.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "support/case_name.h"
#include "platform/pump/port_line.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"
#include "support/read_available.h"

namespace {

using namespace uart;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kCom1 = 0x3F8;

uint8_t In(uint16_t reg) { return platform::CardIn(kCom1, reg); }
void Out(uint16_t reg, uint8_t v) { platform::CardOut(kCom1, reg, v); }

// Reads ports until done() or three seconds have passed; nothing else runs.
template <typename Done>
bool SpinUntil(Done done) {
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        if (done()) return true;
    }
    return done();
}

// Sends through THR, waiting on THRE by reading LSR only.
bool SendSpinning(const std::string& bytes) {
    for (char c : bytes) {
        if (!SpinUntil([] { return (In(LSR) & LSR_THRE) != 0; })) return false;
        Out(THR, static_cast<uint8_t>(c));
    }
    return true;
}

using support::ReadAvailable;

class CardLineServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        platform::ClearLineSignals();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        far = pair[0];
        near = pair[1];
        platform::SetTestLine(1, platform::OpenHostLineSetting("fd:" + std::to_string(near)));
        Out(IER, 0);  // the port's set-up opens the card's line
        flag = platform::DisableInterrupts();
    }
    void TearDown() override {
        platform::RestoreInterrupts(flag);
        platform::MachineReset();
        platform::ClearLineSignals();
        if (far >= 0) close(far);
        close(near);
    }
    int far = -1, near = -1;
    bool flag = true;
};

struct SpinCase {
    const char* name;
    uint8_t fcr;                // FIFO setting first
    const char* arriving;       // what the far end sends (nullptr: nothing)
    bool closeFar;              // the far end hangs up
    uint8_t reg, mask, wanted;  // spin until (In(reg) & mask) == wanted
};

class CardLineSpin : public CardLineServiceTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(CardLineSpin, ARegisterLoopSeesTheLine) {
    const SpinCase& c = GetParam();
    Out(FCR, c.fcr);
    Out(IER, IER_RDI);
    if (c.arriving) {
        std::string bytes = c.arriving;
        ASSERT_EQ(send(far, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    if (c.closeFar) {
        close(far);
        far = -1;
    }
    EXPECT_TRUE(SpinUntil([&c] { return (In(c.reg) & c.mask) == c.wanted; })) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardLineSpin,
    ::testing::Values(
        SpinCase{"arriving bytes show as data ready", 0, "a", false, LSR, LSR_DR, LSR_DR},
        SpinCase{"a FIFO filled to its trigger level raises the data cause",
                 FCR_ENABLE_FIFO | FCR_TRIGGER_4, "abcd", false, IIR, IIR_ID_MASK | IIR_NO_INT,
                 IIR_RDI},
        SpinCase{"bytes below the trigger level end in the time-out cause",
                 FCR_ENABLE_FIFO | FCR_TRIGGER_8, "ab", false, IIR, IIR_ID_MASK | IIR_NO_INT,
                 IIR_TIMEOUT},
        SpinCase{"a far end that hangs up drops the carrier", 0, nullptr, true, MSR, MSR_DCD, 0}),
    support::CaseName());

TEST_F(CardLineServiceTest, ReceivedBytesComeInOrderThroughRbr) {
    const std::string sent = "the quick brown fox";
    ASSERT_EQ(send(far, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    std::string got;
    SpinUntil([&got, &sent] {
        while (In(LSR) & LSR_DR) got += static_cast<char>(In(RBR));
        return got.size() >= sent.size();
    });
    EXPECT_EQ(got, sent);
}

// A short burst is held for a batch; a driver that waits with interrupts off
// for the transmitter to be wholly empty still sees it empty, and the bytes
// reach the far end.
TEST_F(CardLineServiceTest, HeldOutputLeavesWithoutAnIdleWait) {
    const std::string sent = "bye\r\n";
    ASSERT_TRUE(SendSpinning(sent));
    EXPECT_TRUE(SpinUntil([] { return (In(LSR) & LSR_TEMT) != 0; }));
    std::string got;
    SpinUntil([&] {
        got += ReadAvailable(far);
        return got.size() >= sent.size();
    });
    EXPECT_EQ(got, sent);
}

// A host that is full takes the rest later: with a far end that reads slowly
// and a small socket buffer, a long stream sent by spinning on THRE arrives
// whole and in order.
TEST_F(CardLineServiceTest, AFullHostGetsTheRestLater) {
    int small = 2048;
    setsockopt(near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string sent(200000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 23);

    std::string got;  // the reader's until it is joined
    std::atomic<std::size_t> received{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[700];
        while (!stop.load() && received.load() < sent.size()) {
            pollfd p{far, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = recv(far, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                received += static_cast<std::size_t>(n);
            }
        }
    });
    bool sentAll = SendSpinning(sent);
    bool emptied = SpinUntil([] { return (In(LSR) & LSR_TEMT) != 0; });
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end && received.load() < sent.size()) In(LSR);
    stop = true;
    reader.join();
    EXPECT_TRUE(sentAll);
    EXPECT_TRUE(emptied);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_EQ(got, sent);
}

}  // namespace
