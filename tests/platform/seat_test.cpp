// The door's side of the sysop's seat, with real sockets in a scratch
// directory: viewers get the screen and send keys, the socket is the door's
// user's alone, stale sockets are replaced, broken and stalled viewers do not
// hold the door up.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_test_dir.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/pc/machine.h"
#include "platform/pump/caller_wait.h"
#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "platform/seat/seat.h"
#include "platform/seat/seat_wire.h"
#include "support/free_port.h"
#include "support/keyboard_testing.h"
#include "support/machine_control.h"

namespace {

using namespace platform;
using namespace platform::seat;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kNode = 3;

// The door keeps waiting for keys as its key routine would.
void DoorWaits(int millis) {
    const auto end = Clock::now() + std::chrono::milliseconds(millis);
    while (Clock::now() < end) {
        KeyPressed();
        IdleWait(10);
    }
}

// A viewer written against the wire, not through the attach program.
struct TestViewer {
    int fd = -1;
    MessageReader reader;
    std::array<uint8_t, kCellBytes> cells{};
    CursorState cursor;
    std::vector<MsgType> types;
    bool closed = false;

    bool Connect(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        return connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void Hello() {
        std::string h;
        AppendViewerHello(&h);
        Send(h);
    }
    void Keys(std::vector<uint8_t> keys) {
        std::string k;
        AppendKeys(&k, keys.data(), keys.size());
        Send(k);
    }
    // Takes what has arrived; false when the wire broke.
    bool Read() {
        uint8_t buf[8192];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // A door that hangs up on unread bytes resets the connection.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed = true;
            if (n <= 0) return true;
            const bool ok = FeedMessages(reader, Peer::Door, buf, static_cast<std::size_t>(n),
                                         [&](MsgType t, std::string_view p) {
                                             types.push_back(t);
                                             if (t == MsgType::Hello || t == MsgType::Full) return true;
                                             return t == MsgType::Screen ? ApplyScreen(p, &cursor, cells.data())
                                                                         : ApplyChanges(p, &cursor, cells.data());
                                         });
            if (!ok) return false;
        }
    }
    bool SeesScreen() const { return std::memcmp(cells.data(), ScreenCells(), kCellBytes) == 0; }
    ~TestViewer() {
        if (fd >= 0) close(fd);
    }
};

class SeatTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PELZO_RUN", dir_.Path().c_str(), 1);
        path_ = dir_.Path() + "/pelzolog-" + std::to_string(kNode) + ".sock";
        MachineReset();
        ConsoleInit();
        ScreenReset();
        KeyQueueClear();
    }
    void TearDown() override {
        SeatClose();
        unsetenv("PELZO_RUN");
        KeyQueueClear();
    }
    // Attached and greeted, with the whole screen taken.
    void Attach(TestViewer& v) {
        ASSERT_TRUE(v.Connect(path_));
        v.Hello();
        DoorWaits(60);
        ASSERT_TRUE(v.Read());
        ASSERT_GE(v.types.size(), 2u);
        EXPECT_EQ(v.types[0], MsgType::Hello);
        EXPECT_EQ(v.types[1], MsgType::Screen);
    }
    void Write(const char* text) { ConWrite(text, static_cast<int>(std::strlen(text))); }

    dostest::TempDir dir_;
    std::string path_;
};

TEST_F(SeatTest, SocketIsTheDoorUsersAloneAndGoesAtTheEnd) {
    SeatOpen(kNode, "");
    ASSERT_TRUE(SeatIsOpen());
    struct stat st {};
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SeatClose();
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
}

TEST_F(SeatTest, OffMeansNoSocket) {
    setenv("PELZO_RUN", "off", 1);
    SeatOpen(kNode, "C:\\BBS\\DROP");
    EXPECT_FALSE(SeatIsOpen());
}

TEST_F(SeatTest, ViewerGetsTheWholeScreenThenTheChanges) {
    Write("before the viewer");
    SeatOpen(kNode, "");
    TestViewer v;
    Attach(v);
    EXPECT_TRUE(v.SeesScreen());

    ConGotoXY(5, 10);
    ConTextColor(12 + 16);  // blinking light red
    Write("after");
    DoorWaits(60);
    ASSERT_TRUE(v.Read());
    EXPECT_EQ(v.types.back(), MsgType::Changes);
    EXPECT_TRUE(v.SeesScreen());
    EXPECT_EQ(v.cursor.row0, 9);
    EXPECT_EQ(v.cursor.col0, 9);
}

TEST_F(SeatTest, ScreensComeAtMostThirtyTimesASecond) {
    SeatOpen(kNode, "");
    TestViewer v;
    Attach(v);
    const std::size_t before = v.types.size();
    const auto start = Clock::now();
    for (int i = 0; i < 20000; ++i) {
        Write("x");
        if (i % 100 == 0) KeyPressed();
    }
    DoorWaits(60);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(v.Read());
    const std::size_t frames = v.types.size() - before;
    EXPECT_GE(frames, 1u);
    EXPECT_LE(static_cast<double>(frames), seconds * 31 + 2);
    EXPECT_TRUE(v.SeesScreen());
}

TEST_F(SeatTest, KeysOfEveryViewerReachTheKeyboard) {
    SeatOpen(kNode, "");
    TestViewer a, b;
    Attach(a);
    Attach(b);
    EXPECT_EQ(SeatViewerCount(), 2);
    a.Keys({'h', 'i', 0, 0x49});  // h, i, PgUp
    DoorWaits(30);
    b.Keys({0, 0x23});  // Alt-H
    DoorWaits(30);
    std::vector<uint8_t> got;
    while (KeyPressed()) got.push_back(ReadKey());
    EXPECT_EQ(got, (std::vector<uint8_t>{'h', 'i', 0, 0x49, 0, 0x23}));

    Write("both see it");
    DoorWaits(60);
    ASSERT_TRUE(a.Read());
    ASSERT_TRUE(b.Read());
    EXPECT_TRUE(a.SeesScreen());
    EXPECT_TRUE(b.SeesScreen());
}

TEST_F(SeatTest, GarbageViewerIsDroppedAndTheOthersGoOn) {
    SeatOpen(kNode, "");
    TestViewer good, bad;
    Attach(good);
    Attach(bad);
    bad.Send("this is not what the wire carries");
    DoorWaits(60);
    ASSERT_TRUE(bad.Read());
    EXPECT_TRUE(bad.closed);
    EXPECT_EQ(SeatViewerCount(), 1);
    EXPECT_FALSE(KeyPressed()) << "nothing of the garbage reached the keyboard";

    Write("still here");
    good.Keys({'k'});
    DoorWaits(60);
    ASSERT_TRUE(good.Read());
    EXPECT_TRUE(good.SeesScreen());
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'k');
}

TEST_F(SeatTest, ViewerThatNeverSaysHelloGetsNoScreen) {
    SeatOpen(kNode, "");
    TestViewer v;
    ASSERT_TRUE(v.Connect(path_));
    Write("secret to strangers");
    DoorWaits(60);
    ASSERT_TRUE(v.Read());
    EXPECT_EQ(v.types, (std::vector<MsgType>{MsgType::Hello}));
}

// The viewer stops reading while the door writes a changing screen for as
// long as it takes to fill the socket: the door's writes go on, and once the
// viewer reads again it gets a fresh whole screen that matches.
TEST_F(SeatTest, StalledViewerCatchesUpWithAWholeScreen) {
    SeatOpen(kNode, "");
    TestViewer v;
    Attach(v);
    const std::size_t before = v.types.size();
    uint8_t ch = 'a';
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(2500)) {
        for (int r = 1; r <= kScreenRows; ++r) ScreenFill(r, 1, kScreenCols, ch, static_cast<uint8_t>(ch & 0x7F));
        ch = static_cast<uint8_t>(ch == 'z' ? 'a' : ch + 1);
        DoorWaits(35);
    }
    EXPECT_EQ(SeatViewerCount(), 1);
    // Reading now: the backlog, then a whole screen once the door sees room.
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end && !v.SeesScreen()) {
        ASSERT_TRUE(v.Read());
        DoorWaits(40);
    }
    ASSERT_TRUE(v.Read());
    EXPECT_TRUE(v.SeesScreen());
    bool wholeAfterStall = false;
    for (std::size_t i = before; i < v.types.size(); ++i) wholeAfterStall |= v.types[i] == MsgType::Screen;
    EXPECT_TRUE(wholeAfterStall) << "the viewer fell behind and was not given the whole screen";
}

// Viewers that hold a place without taking part: one that never says hello,
// one that stopped reading for good. Both are dropped in the end, and the
// door's screen goes on changing meanwhile.
TEST_F(SeatTest, SilentAndStalledViewersAreDroppedInTheEnd) {
    SeatOpen(kNode, "");
    TestViewer stalled, silent;
    Attach(stalled);
    ASSERT_TRUE(silent.Connect(path_));
    uint8_t ch = 'a';
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(16) && SeatViewerCount() > 0) {
        for (int r = 1; r <= kScreenRows; ++r) ScreenFill(r, 1, kScreenCols, ch, 0x1E);
        ch = static_cast<uint8_t>(ch == 'z' ? 'a' : ch + 1);
        DoorWaits(35);
    }
    EXPECT_EQ(SeatViewerCount(), 0) << "the stalled viewer is still served";
    ASSERT_TRUE(silent.Read());
    EXPECT_TRUE(silent.closed) << "the viewer that never said hello is still connected";
}

// Eight connections that never say hello would hold every seat: each goes
// two seconds after it came, and a sysop gets a seat again.
TEST_F(SeatTest, SilentConnectionsGoAfterTwoSeconds) {
    SeatOpen(kNode, "");
    std::vector<TestViewer> silent(kMaxSeats);
    for (TestViewer& v : silent) ASSERT_TRUE(v.Connect(path_));
    const auto start = Clock::now();
    auto allClosed = [&] {
        for (TestViewer& v : silent)
            if (!v.Read() || !v.closed) return false;
        return true;
    };
    while (!allClosed() && Clock::now() - start < std::chrono::seconds(4)) DoorWaits(20);
    EXPECT_TRUE(allClosed());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
    TestViewer sysop;
    Attach(sysop);
    EXPECT_TRUE(sysop.SeesScreen());
}

// With every seat taken the next viewer is told so, and hung up on.
TEST_F(SeatTest, NinthViewerIsToldTheSeatsAreFull) {
    SeatOpen(kNode, "");
    std::vector<TestViewer> seated(kMaxSeats);
    for (TestViewer& v : seated) Attach(v);
    TestViewer ninth;
    ASSERT_TRUE(ninth.Connect(path_));
    DoorWaits(60);
    ASSERT_TRUE(ninth.Read());
    EXPECT_EQ(ninth.types, (std::vector<MsgType>{MsgType::Full}));
    EXPECT_TRUE(ninth.closed);
    EXPECT_EQ(SeatViewerCount(), kMaxSeats);
}

// The door waits for a listen: caller: a sysop attaching meanwhile sees the
// wait on the screen, and Esc from the seat ends it (no caller comes).
TEST_F(SeatTest, SysopCanAttachWhileTheDoorWaitsForATelnetCaller) {
    SeatOpen(kNode, "");
    const int port = support::FreePort();
    std::atomic<bool> sawWait{false};
    std::thread sysop([&] {
        TestViewer v;
        if (!v.Connect(path_)) return;
        v.Hello();
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!sawWait && Clock::now() < end) {
            pollfd p{v.fd, POLLIN, 0};
            poll(&p, 1, 50);
            if (!v.Read()) break;
            std::string text;
            for (std::size_t i = 0; i < kCellBytes; i += 2) text += static_cast<char>(v.cells[i]);
            sawWait = text.find("Waiting for a telnet caller") != std::string::npos;
        }
        if (sawWait) {
            v.Keys({27});
            return;
        }
        // The door never served the seat: a caller ends the wait instead.
        const int caller = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(caller);
    });
    auto line = OpenHostLineSetting("listen:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    const bool called = WaitForCaller(*line);
    sysop.join();
    EXPECT_TRUE(sawWait) << "the seat was not served during the wait";
    EXPECT_FALSE(called);
    EXPECT_EQ(line->Inputs().dcd, false);
}

TEST_F(SeatTest, StaleSocketIsReplaced) {
    // A socket left by a door that was killed: bound, nobody listening.
    const int old = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(old, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(old);

    SeatOpen(kNode, "");
    ASSERT_TRUE(SeatIsOpen());
    TestViewer v;
    Attach(v);
    EXPECT_TRUE(v.SeesScreen());
}

TEST_F(SeatTest, OtherFileInTheWayIsLeftAlone) {
    dir_.Write("pelzolog-3.sock", "not ours");
    SeatOpen(kNode, "");
    EXPECT_FALSE(SeatIsOpen());
    EXPECT_EQ(dir_.Read("pelzolog-3.sock"), "not ours");
}

TEST_F(SeatTest, NewerDoorsSocketOutlivesTheOlderDoor) {
    SeatOpen(kNode, "");
    // Another door on this node put its socket in place meanwhile.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    dir_.Write("pelzolog-3.sock", "the newer door's");
    SeatClose();
    EXPECT_EQ(dir_.Read("pelzolog-3.sock"), "the newer door's");
}

// Another user than the door's: even with the socket opened up to everyone,
// the door hangs up on them before sending anything.
TEST_F(SeatTest, OtherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kNobody = 65534;
    SeatOpen(kNode, "");
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    Write("not for nobody");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        TestViewer v;
        if (!v.Connect(path_)) _exit(4);
        std::string hello;
        AppendViewerHello(&hello);
        (void)send(v.fd, hello.data(), hello.size(), MSG_NOSIGNAL);  // the door may have hung up already
        pollfd p{v.fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) _exit(5);
        char byte;
        const ssize_t n = recv(v.fd, &byte, 1, 0);
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 6);  // hung up, nothing sent
    }
    int status = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < end) DoorWaits(20);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3/4: could not become nobody or connect; 5: no answer; 6: data sent";
    EXPECT_EQ(SeatViewerCount(), 0);
}

}  // namespace
