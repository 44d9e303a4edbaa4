// A caller's TCP socket at the door: small writes leave at once on every
// kind of socket line; at the end a socket the BBS keeps is given back as it
// came (never shut down), while a connection the door owns ends with the
// door's side shut, so the caller reads every byte and then the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host/host_line.h"
#include "platform/host/socket_end.h"
#include "platform/host/stream_line.h"
#include "platform/pump/caller_wait.h"
#include "support/case_name.h"
#include "support/free_port.h"

namespace {

// A connected loopback TCP pair: first the door's end, second the caller's.
struct TcpPair {
    int door = -1, caller = -1;
    TcpPair() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        caller = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        door = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~TcpPair() {
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
    }
};

int NoDelayOf(int fd) {
    int on = -1;
    socklen_t len = sizeof on;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len);
    return on;
}

// What the caller can read within a while: the bytes, and whether the
// stream ended (the peer's side shut) rather than the time running out.
std::string ReadUntilEnd(int fd, bool* ended) {
    std::string got;
    char buf[4096];
    *ended = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return got;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            *ended = n == 0;
            return got;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
}

struct InheritedCase {
    const char* name;
    const char* prefix;
};

class InheritedSocketTest : public ::testing::TestWithParam<InheritedCase> {};

// fd:N and telnet:fd:N: the BBS's socket goes fast while the door has it,
// and comes back as it was, still open and never shut down.
TEST_P(InheritedSocketTest, GoesFastAndComesBackAsItWas) {
    TcpPair pair;
    ASSERT_GE(pair.door, 0);
    ASSERT_EQ(NoDelayOf(pair.door), 0);
    auto line = platform::OpenHostLineSetting(GetParam().prefix + std::to_string(pair.door));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(NoDelayOf(pair.door), 1);
    line->Finish();
    EXPECT_EQ(NoDelayOf(pair.door), 0);
    // The BBS's descriptor still carries the caller: not shut down.
    ASSERT_EQ(send(pair.door, "bbs", 3, MSG_NOSIGNAL), 3);
    char buf[64];
    pollfd p{pair.caller, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    const ssize_t n = recv(pair.caller, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buf, static_cast<std::size_t>(n)).find("bbs"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InheritedSocketTest,
                         ::testing::Values(InheritedCase{"Fd", "fd:"}, InheritedCase{"Telnet", "telnet:fd:"}),
                         support::CaseName());

TEST(OwnedConnectionTest, ListenCallerGoesFastAndGetsEveryByteThenTheEnd) {
    // A port that is free now, and a caller that connects as soon as the
    // door listens there (the wait for the caller holds this thread).
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(support::FreePort()));
    const int caller = socket(AF_INET, SOCK_STREAM, 0);
    std::thread connector([&] {
        for (int i = 0; i < 2500 && connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    auto line = platform::OpenHostLineSetting("listen:" + std::to_string(ntohs(a.sin_port)));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(platform::WaitForCaller(*line));
    connector.join();
    EXPECT_EQ(NoDelayOf(line->PollFd()), 1);
    // The caller reads everything and closes when the door's side ends.
    bool ended = false;
    std::string got;
    std::thread reader([&] {
        got = ReadUntilEnd(caller, &ended);
        close(caller);
    });
    const std::string text(200000, 'x');
    std::size_t put = 0;
    for (int i = 0; i < 1000000 && put < text.size(); ++i)
        put += line->Write(reinterpret_cast<const uint8_t*>(text.data()) + put, text.size() - put);
    for (int i = 0; i < 100000 && line->WantsWrite(); ++i) line->Write(nullptr, 0);
    // The caller's answer to the offers is still unread when the door ends.
    const unsigned char answer[] = {0xFF, 0xFD, 0x01};
    ASSERT_EQ(send(caller, answer, sizeof answer, MSG_NOSIGNAL), 3);
    line->Finish();
    reader.join();
    EXPECT_TRUE(ended) << "the caller's stream did not end cleanly";
    const std::size_t data = got.find('x');
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(got.size() - data, text.size());
}

TEST(SocketHeldElsewhereTest, SeesAnotherProcessThatHoldsTheSocket) {
    TcpPair pair;
    ASSERT_GE(pair.door, 0);
    EXPECT_FALSE(platform::SocketHeldElsewhere(pair.door));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        (void)!write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_TRUE(platform::SocketHeldElsewhere(pair.door));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(platform::SocketHeldElsewhere(pair.door));
}

}  // namespace

// A TCP connection on standard input and output (inetd): the door ends it
// gracefully when no other process holds it; while the BBS that started the
// door still holds it, the door never shuts it down.
TEST(StdioConnectionTest, EndedByTheDoorOnlyWhenItAloneHoldsIt) {
    for (const bool bbsKeepsIt : {false, true}) {
        SCOPED_TRACE(bbsKeepsIt ? "held by the BBS" : "the door's alone");
        TcpPair pair;
        ASSERT_GE(pair.door, 0);
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t door = fork();
        if (door == 0) {
            close(done[0]);
            dup2(pair.door, STDIN_FILENO);
            dup2(pair.door, STDOUT_FILENO);
            close(pair.door);
            close(pair.caller);
            auto line = platform::OpenStdioLine();
            if (!line) _exit(3);
            const std::string text = "the door's last words\r\n";
            std::size_t put = 0;
            for (int i = 0; i < 100000 && put < text.size(); ++i)
                put += line->Write(reinterpret_cast<const uint8_t*>(text.data()) + put, text.size() - put);
            line->Finish();
            (void)!write(done[1], "f", 1);
            _exit(0);
        }
        close(done[1]);
        if (!bbsKeepsIt) {
            close(pair.door);
            pair.door = -1;
        }
        // The caller's late answer, unread by the door.
        const unsigned char answer[] = {0xFF, 0xFD, 0x01};
        ASSERT_EQ(send(pair.caller, answer, sizeof answer, MSG_NOSIGNAL), 3);
        // Alone, the door's side ends once the text is out; else, once the
        // door has finished its line, what it sent is there and no end.
        char finished;
        if (bbsKeepsIt) {
            ASSERT_EQ(read(done[0], &finished, 1), 1);
        }
        std::string got;
        char buf[256];
        bool ended = false;
        for (;;) {
            pollfd p{pair.caller, POLLIN, 0};
            if (!bbsKeepsIt && poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(pair.caller, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                ended = n == 0;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        if (!bbsKeepsIt) {
            close(pair.caller);  // the caller hangs up, and the door's wait ends
            pair.caller = -1;
            ASSERT_EQ(read(done[0], &finished, 1), 1);
        }
        close(done[0]);
        EXPECT_EQ(got, "the door's last words\r\n");
        EXPECT_EQ(ended, !bbsKeepsIt);
        if (bbsKeepsIt) {
            // The BBS goes on with its caller.
            ASSERT_EQ(send(pair.door, "bbs", 3, MSG_NOSIGNAL), 3);
            pollfd p{pair.caller, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 5000), 1);
            EXPECT_EQ(recv(pair.caller, buf, sizeof buf, 0), 3);
        }
        waitpid(door, nullptr, 0);
    }
}
