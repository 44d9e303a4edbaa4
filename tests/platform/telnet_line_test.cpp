// Telnet lines on real sockets: a socket pair stands in for the caller's
// connection (the test holds the caller's end), and listen: is reached by a
// caller connecting over the loopback address.
#include "platform/host/telnet_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host/telnet_protocol.h"
#include "platform/pump/caller_wait.h"
#include "platform/screen/keyboard.h"
#include "platform/telnet_bytes.h"
#include "support/busy_port.h"
#include "support/free_port.h"
#include "support/host_line_testing.h"
#include "support/keyboard_testing.h"

namespace platform {
using support::FreePort;

namespace {

using namespace telnet;

using telnet_test::B;

const std::string& kOffers = telnet_test::kOffers;

// Everything the caller's end can read within the wait.
std::string ReadAll(int fd, int waitMs = 200) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, waitMs) <= 0) break;
        ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
        waitMs = 50;
    }
    return got;
}

void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::string ReadLine(HostLine& line, std::size_t n) {
    std::string got(n, '\0');
    std::size_t r = line.Read(reinterpret_cast<uint8_t*>(got.data()), n);
    got.resize(r);
    return got;
}

// Reads until want bytes came or a second passed.
std::string ReadLineFor(HostLine& line, std::size_t want, std::size_t chunk = 16) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        std::string part = ReadLine(line, chunk);
        if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got += part;
    }
    return got;
}

std::size_t WriteLine(HostLine& line, const std::string& bytes) {
    return line.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class TelnetLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        caller_ = fds[1];
        line_ = OpenTelnetLine(fds[0]);
        ASSERT_NE(line_, nullptr);
    }
    void TearDown() override {
        line_.reset();
        if (caller_ >= 0) close(caller_);
    }
    void CallerHangsUp() {
        close(caller_);
        caller_ = -1;
    }

    int caller_ = -1;
    std::unique_ptr<HostLine> line_;
};

// A connection handed over by the BBS: the client may have agreed to tell
// its terminal type before, so it is asked at once too.
TEST_F(TelnetLineTest, OffersEchoAndSuppressGoAheadAtConnect) {
    EXPECT_EQ(ReadAll(caller_), kOffers + telnet_test::kAskTerminalType);
    ModemInputs in = line_->Inputs();
    EXPECT_TRUE(in.dcd);
    EXPECT_TRUE(in.cts);
    EXPECT_TRUE(in.dsr);
    EXPECT_FALSE(in.ri);
    EXPECT_FALSE(line_->HungUp());
}

TEST_F(TelnetLineTest, NegotiationNeverReachesTheDoorAndIsAnswered) {
    ReadAll(caller_);
    // What a typical client sends at connect, mixed with keys.
    SendAll(caller_, B({IAC, DO, OPT_ECHO, IAC, WILL, OPT_NAWS, IAC, WILL, OPT_TTYPE, 'h', IAC, SB, OPT_NAWS, 0,
                        80, 0, 24, IAC, SE, 'i', '\r', '\n', IAC, IAC, IAC, DO, OPT_SGA, IAC, WILL, OPT_SGA,
                        IAC, DO, OPT_BINARY}));
    EXPECT_EQ(ReadLineFor(*line_, 4), B({'h', 'i', '\r', 0xFF}));
    // The agreements answer the door's own requests (the terminal type was
    // asked for at connect, and is not again); only BINARY is refused.
    EXPECT_EQ(ReadAll(caller_), B({IAC, WONT, OPT_BINARY}));
}

// The wait for the terminal type: over as soon as it is settled or the
// caller types (whose keys stay for Read), else after the time given.
TEST_F(TelnetLineTest, TerminalTypeAwaitedNoLongerThanNeeded) {
    struct Case {
        const char* name;
        std::string sent;  // by the client before the wait
        std::string type;
        std::string keys;  // what Read gets afterwards
        bool wholeWait;
    };
    const std::string told = B({IAC, WILL, OPT_TTYPE, IAC, SB, OPT_TTYPE, TTYPE_IS}) + "PuTTY" + B({IAC, SE});
    const Case cases[] = {
        {"told, keys behind it", told + "ab", "PuTTY", "ab", false},
        {"told without agreeing again, as after the BBS's negotiation",
         B({IAC, SB, OPT_TTYPE, TTYPE_IS}) + "xterm" + B({IAC, SE}), "xterm", "", false},
        {"refused", B({IAC, WONT, OPT_TTYPE}), "", "", false},
        {"keys before any answer", B({IAC, WILL, OPT_NAWS}) + "k" + B({IAC, WILL, OPT_TTYPE}), "", "k", false},
        {"agreed but never told", B({IAC, WILL, OPT_TTYPE}), "", "", true},
        {"silent client", "", "", "", true},
    };
    for (const Case& c : cases) {
        TearDown();  // a fresh connection for every case
        SetUp();
        ASSERT_EQ(ReadAll(caller_), kOffers + telnet_test::kAskTerminalType) << c.name;
        SendAll(caller_, c.sent);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(line_->TerminalType(150), c.type) << c.name;
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.wholeWait) {
            EXPECT_GE(took, std::chrono::milliseconds(140)) << c.name;
        }
        EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
        EXPECT_EQ(ReadLineFor(*line_, c.keys.size()), c.keys) << c.name;
        // Asked at connect, never again.
        EXPECT_EQ(ReadAll(caller_, 50), "") << c.name;
    }
}

TEST_F(TelnetLineTest, ReadsNoMoreThanTheCardHasRoomFor) {
    ReadAll(caller_);
    SendAll(caller_, "abcdefgh");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadLine(*line_, 3), "abc");
    EXPECT_EQ(ReadLine(*line_, 16), "defgh");
    EXPECT_EQ(ReadLine(*line_, 16), "");
}

TEST_F(TelnetLineTest, FloodOfCommandsNeverStallsAndKeysComeThrough) {
    ReadAll(caller_);
    std::string flood;
    for (int i = 0; i < 3000; ++i) flood += B({IAC, NOP});
    flood += B({IAC, SB, OPT_TTYPE}) + std::string(2000, 'x') + B({IAC, SE}) + "key";
    std::thread sender([&] { SendAll(caller_, flood); });
    std::string got = ReadLineFor(*line_, 3);
    sender.join();
    EXPECT_EQ(got, "key");
    EXPECT_FALSE(line_->HungUp());
}

TEST_F(TelnetLineTest, WriteDoublesFF) {
    ReadAll(caller_);
    EXPECT_EQ(WriteLine(*line_, B({'A', 0xFF, 'B', '\r', '\n'})), 5u);
    EXPECT_EQ(ReadAll(caller_), B({'A', 0xFF, 0xFF, 'B', '\r', '\n'}));
}

// A caller that stops reading: Write never blocks, takes only what fits, and
// what it took arrives whole and in order once the caller reads again.
TEST_F(TelnetLineTest, SlowCallerHoldsOutputWithoutLosingIt) {
    ReadAll(caller_);
    std::string pattern;
    for (int i = 0; i < 256; ++i) pattern.push_back(static_cast<char>(i));
    std::string accepted;
    int refusals = 0;
    for (int round = 0; round < 20000 && refusals < 3; ++round) {
        std::size_t took = WriteLine(*line_, pattern);
        accepted += pattern.substr(0, took);
        if (took < pattern.size()) ++refusals;
        if (took < pattern.size()) pattern = pattern.substr(took) + pattern.substr(0, took);
    }
    ASSERT_EQ(refusals, 3) << "the line never pushed back";
    EXPECT_TRUE(line_->WantsWrite());

    std::string received;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            pollfd p{.fd = caller_, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, 300) <= 0) break;
            ssize_t r = recv(caller_, buf, sizeof buf, 0);
            if (r <= 0) break;
            received.append(buf, static_cast<std::size_t>(r));
        }
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line_->WantsWrite() && std::chrono::steady_clock::now() < until) {
        line_->Write(nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_FALSE(line_->WantsWrite());
    std::string undoubled;
    for (std::size_t i = 0; i < received.size(); ++i) {
        undoubled.push_back(received[i]);
        if (static_cast<uint8_t>(received[i]) == 0xFF) {
            ASSERT_LT(i + 1, received.size());
            ASSERT_EQ(static_cast<uint8_t>(received[i + 1]), 0xFF) << "at " << i;
            ++i;
        }
    }
    EXPECT_EQ(undoubled.size(), accepted.size());
    EXPECT_TRUE(undoubled == accepted);
}

TEST_F(TelnetLineTest, CallerClosingIsCarrierLoss) {
    ReadAll(caller_);
    CallerHangsUp();
    EXPECT_TRUE(line_->HungUp());
    EXPECT_FALSE(line_->Inputs().dcd);
    EXPECT_EQ(ReadLine(*line_, 16), "");
    // A dead line takes everything and drops it.
    EXPECT_EQ(WriteLine(*line_, "gone"), 4u);
    EXPECT_FALSE(line_->WantsWrite());
}

TEST_F(TelnetLineTest, KeysSentBeforeClosingAreReadBeforeTheCarrierDrops) {
    ReadAll(caller_);
    SendAll(caller_, "bye\r\n");
    CallerHangsUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(line_->HungUp());
    EXPECT_EQ(ReadLine(*line_, 16), "bye\r");
    ReadLine(*line_, 16);
    EXPECT_TRUE(line_->HungUp());
}

// Before a child takes the socket, the line reads the caller's answers to
// its offers and any command it has half read; what the caller typed
// meanwhile stays for the door. The child finds no telnet bytes left.
TEST_F(TelnetLineTest, SettlingForAChildLeavesNoCommandOnTheSocket) {
    const std::string answers = B({IAC, DO, OPT_ECHO, IAC, DO, OPT_SGA, IAC, WILL, OPT_SGA});
    const struct {
        const char* name;
        std::string first, rest;  // rest: sent once the line took the first part
    } cases[] = {
        {"answers at once", answers + "k", ""},
        {"a command cut in two", answers + B({IAC, DO}), B({OPT_TTYPE}) + "k"},
        {"late answers", "", answers + "k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ReadAll(caller_);
        if (!c.first.empty()) SendAll(caller_, c.first);
        const int fd = line_->PollFd();
        std::thread rest([&] {
            if (c.rest.empty()) return;
            int unread = 1;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while ((ioctl(fd, FIONREAD, &unread) != 0 || unread > 0) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            SendAll(caller_, c.rest);
        });
        line_->SettleForChild(2000);
        rest.join();
        char left[16];
        EXPECT_LT(recv(fd, left, sizeof left, MSG_PEEK | MSG_DONTWAIT), 1) << "left for the child";
        EXPECT_EQ(ReadLineFor(*line_, 1), "k");
    }
}

TEST_F(TelnetLineTest, SettlingForAChildIsBounded) {
    ReadAll(caller_);  // the offers, never answered
    const auto start = std::chrono::steady_clock::now();
    line_->SettleForChild(100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(line_->HungUp());
}

TEST_F(TelnetLineTest, BreakIsSentAsTelnetBreakOnce) {
    ReadAll(caller_);
    line_->SetBreak(true);
    line_->SetBreak(true);
    line_->SetBreak(false);
    EXPECT_EQ(ReadAll(caller_), B({IAC, BRK}));
}

TEST(TelnetLineOpen, RefusesWhatIsNotASocket) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(OpenTelnetLine(pipeFds[0]), nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(OpenTelnetLine(-1), nullptr);
    EXPECT_EQ(OpenListenLine(0), nullptr);
    EXPECT_EQ(OpenListenLine(65536), nullptr);
}

TEST(TelnetLineOpen, TelnetFdSettingSpeaksTelnet) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto line = OpenHostLineSetting("telnet:fd:" + std::to_string(fds[0]));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(ReadAll(fds[1]), kOffers + telnet_test::kAskTerminalType);
    line.reset();
    close(fds[1]);
}

int ConnectTo(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; tries < 200; ++tries) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(TelnetListen, ServesOneCallerOnTheLoopback) {
    const int port = FreePort();
    int caller = -1;
    std::thread dialer([&] { caller = ConnectTo(port); });
    testing::internal::CaptureStderr();
    auto line = OpenListenLine(port);
    const bool called = line && WaitForCaller(*line);
    std::string err = testing::internal::GetCapturedStderr();
    dialer.join();
    ASSERT_TRUE(called);
    ASSERT_GE(caller, 0);
    EXPECT_EQ(err, "Waiting for a telnet caller on 127.0.0.1:" + std::to_string(port) +
                       "\nCall the door from another terminal:  telnet 127.0.0.1 " + std::to_string(port) + "\n");
    EXPECT_EQ(ReadAll(caller), kOffers);

    // The listening socket is gone: a second caller is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int second = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(second);

    SendAll(caller, B({IAC, DO, OPT_ECHO, 'o', 'k', IAC, IAC}));
    EXPECT_EQ(ReadLineFor(*line, 3), B({'o', 'k', 0xFF}));
    EXPECT_EQ(WriteLine(*line, B({0xFF})), 1u);
    EXPECT_EQ(ReadAll(caller), B({0xFF, 0xFF}));
    close(caller);
    EXPECT_TRUE(line->HungUp());
}

// Opening a listen: line never waits: it listens without carrier, and the
// wait for a caller takes the one who called meanwhile.
TEST(TelnetListen, OpensWithoutWaitingAndTheWaitTakesWhoCalledMeanwhile) {
    const int port = FreePort();
    auto line = OpenHostLineSetting("listen:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->ListenPort(), port);
    EXPECT_FALSE(line->Inputs().dcd);
    EXPECT_EQ(line->Read(nullptr, 0), 0u);
    const int caller = ConnectTo(port);
    ASSERT_GE(caller, 0);
    testing::internal::CaptureStderr();
    const bool called = WaitForCaller(*line);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(called);
    EXPECT_EQ(line->ListenPort(), 0);
    EXPECT_TRUE(line->Inputs().dcd);
    EXPECT_EQ(line->ForChild().setting, "telnet:fd:" + std::to_string(line->PollFd()));
    EXPECT_EQ(ReadAll(caller), kOffers);
    close(caller);
}

// A wait the sysop ends leaves the port without a line, and says so for it.
TEST(TelnetListen, AWaitTheSysopEndsIsReportedForThePort) {
    const int port = FreePort();
    SetTestLine(1, nullptr);
    setenv("COM1", ("listen:" + std::to_string(port)).c_str(), 1);
    KeyQueuePush(27);
    testing::internal::CaptureStderr();
    auto line = OpenCallerLine(1);
    testing::internal::GetCapturedStderr();
    unsetenv("COM1");
    KeyQueueClear();
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(HostLineFailure(), "COM1, host line \"listen:" + std::to_string(port) +
                                     "\": the sysop ended the wait for a telnet caller");
}

TEST(TelnetListen, PortInUseIsReported) {
    const support::BusyPort busy;
    ASSERT_NE(busy.Port(), 0);
    const int port = busy.Port();
    EXPECT_EQ(OpenHostLineSetting("listen:" + std::to_string(port)), nullptr);
    // The reason waits for the port-open message, which names the COM port.
    SetTestLine(1, nullptr);
    setenv("COM1", ("listen:" + std::to_string(port)).c_str(), 1);
    EXPECT_EQ(OpenHostLine(1), nullptr);
    unsetenv("COM1");
    EXPECT_EQ(HostLineFailure(), "COM1, host line \"listen:" + std::to_string(port) +
                                     "\": cannot listen on 127.0.0.1:" + std::to_string(port) +
                                     ": Address already in use");
}

}  // namespace
}  // namespace platform
