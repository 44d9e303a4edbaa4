// The attach program's side of the sysop's seat: the door's screen, as the
// wire brings it, kept in this program's own virtual screen and shown by the
// same terminal display the door uses; the sysop's keys, read by the same
// keyboard code, go back to the door as PC keys.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/constinit.h"
#include "platform/host/wait.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "platform/seat/seat.h"
#include "platform/seat/seat_socket.h"
#include "platform/seat/seat_wire.h"

namespace platform {
namespace {

using namespace seat;

// Ctrl-]: the detach key, as in telnet. The door has no use for it.
constexpr uint8_t kDetachKey = 0x1D;
constexpr const char* kDetachName = "Ctrl-]";
constexpr int kHelloWaitMillis = 5000;
constexpr int kIdleMillis = 1000;
constexpr std::size_t kReadBytes = 16384;

enum class Ending { None, Detached, DoorEnded, Broken, Signal };

struct ViewerState {
    int fd = -1;
    MessageReader reader;
    std::string pending;  // keys the socket has not taken yet
    std::array<uint8_t, kCellBytes> cells{};
    CursorState cursor;
    Ending ending = Ending::None;
};

PELZO_CONSTINIT ViewerState g;
volatile sig_atomic_t gSignal = 0;

void OnSignal(int sig) { gSignal = sig; }

void Say(const std::string& text) {
    std::fprintf(stderr, "pelzolog: %s\n", text.c_str());
    std::fflush(stderr);
}

// Connects; on failure says why in words a sysop can act on.
int Connect(const std::string& path, uint8_t node) {
    sockaddr_un addr{};
    if (!SeatAddress(path, &addr)) {
        Say("the seat path " + path + " is too long for a socket");
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Say(std::strerror(errno));
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    const int err = errno;
    close(fd);
    const std::string where = " (" + path + ")";
    if (err == ENOENT || err == ECONNREFUSED)
        Say("no door is running on node " + std::to_string(node) + where);
    else if (err == EACCES || err == EPERM)
        Say("not allowed to attach to node " + std::to_string(node) + where +
            ": only the door's own user and root may");
    else
        Say("cannot attach to node " + std::to_string(node) + where + ": " + std::strerror(err));
    return -1;
}

// Whoever listens on the seat's path sees the sysop's keys and shows the
// sysop a screen: only a door run by this user, or, for root, by the owner
// of the node's drop files (the BBS's user, who runs its doors), is trusted.
// Nothing is sent before this.
bool PeerTrusted(int fd, const std::string& path, uint8_t node, std::string_view dropDirDos) {
    const std::string where = "the seat of node " + std::to_string(node) + " (" + path + ")";
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
        Say("cannot tell who holds " + where + ": not attaching");
        return false;
    }
    const uid_t self = geteuid();
    if (peer.uid == self) return true;
    uid_t owner = 0;
    const bool ownerKnown = self == 0 && DropFilesOwner(node, dropDirDos, &owner);
    if (ownerKnown && peer.uid == owner) return true;
    Say(where + " is held by uid " + std::to_string(peer.uid) + ", who is neither you" +
        (self == 0 ? std::string(" nor the owner of the node's drop files") : std::string()) +
        ": not attaching");
    return false;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Before the display: the door's hello, read with a limit on the wait.
bool AwaitDoorHello(int fd, uint8_t node) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelloWaitMillis);
    bool got = false, bad = false, full = false;
    uint8_t version = 0, doorNode = 0;
    while (!got && !bad) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t byte = 0;  // one at a time: the screen that follows is read later
        const ssize_t n = recv(fd, &byte, 1, 0);
        if (n <= 0) break;
        bad = !FeedMessages(g.reader, Peer::Door, &byte, 1, [&](MsgType type, std::string_view payload) {
            got = true;
            full = type == MsgType::Full;
            return full || ParseDoorHello(payload, &version, &doorNode);
        });
    }
    const std::string nodeText = std::to_string(node);
    if (full) {
        Say("all " + std::to_string(kMaxSeats) + " seats at the door on node " + nodeText +
            " are taken; try again when a sysop has detached");
        return false;
    }
    if (!got) {
        Say("the door on node " + nodeText + " did not let this user in");
        return false;
    }
    if (bad) {
        Say("what answers on node " + nodeText + " is not a PelzoLogin door");
        return false;
    }
    if (version != kWireVersion) {
        Say("the door on node " + nodeText + " speaks seat version " + std::to_string(version) +
            ", this program " + std::to_string(kWireVersion));
        return false;
    }
    return true;
}

// The wire's screen into this program's virtual screen, cell by cell where
// it differs, so the display redraws only what changed.
void ShowCells() {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const auto at = static_cast<std::size_t>(2 * (r * kCols + c));
            const uint8_t ch = g.cells[at], attr = g.cells[at + 1];
            if (ScreenChar(r + 1, c + 1) != ch || ScreenAttr(r + 1, c + 1) != attr) ScreenPut(r + 1, c + 1, ch, attr);
        }
    for (int i = 0; i < g.cursor.bells; ++i) ConWriteChar('\a');
    ScreenSetCursorShape(g.cursor.shapeStart, g.cursor.shapeEnd);
    ScreenSetCursor(g.cursor.row0, g.cursor.col0);
}

bool TakeDoorMessage(MsgType type, std::string_view payload) {
    const bool ok = type == MsgType::Screen    ? ApplyScreen(payload, &g.cursor, g.cells.data())
                    : type == MsgType::Changes ? ApplyChanges(payload, &g.cursor, g.cells.data())
                                               : false;
    if (ok) ShowCells();
    return ok;
}

void ReadDoor() {
    uint8_t buf[kReadBytes];
    for (;;) {
        const ssize_t n = recv(g.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            g.ending = Ending::DoorEnded;
            return;
        }
        if (n < 0) return;
        if (!FeedMessages(g.reader, Peer::Door, buf, static_cast<std::size_t>(n), TakeDoorMessage)) {
            g.ending = Ending::Broken;
            return;
        }
        if (static_cast<std::size_t>(n) < sizeof buf) return;
    }
}

void FlushKeys() {
    while (!g.pending.empty()) {
        const ssize_t n = send(g.fd, g.pending.data(), g.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            g.pending.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        } else {
            g.ending = Ending::DoorEnded;
            return;
        }
    }
}

// The sysop's keys: all but the detach key go to the door, an extended key
// as its two bytes.
void TakeKeys() {
    std::vector<uint8_t> keys;
    ScreenRefresh();
    while (g.ending == Ending::None && KeyboardHasKey()) {
        const uint8_t k = KeyboardTakeKey();
        if (k == kDetachKey) {
            g.ending = Ending::Detached;
            break;
        }
        keys.push_back(k);
        if (k == 0) keys.push_back(KeyboardTakeKey());  // the scan code came with it
    }
    if (keys.empty()) return;
    AppendKeys(&g.pending, keys.data(), keys.size());
    FlushKeys();
}

int Watch(pollfd* fds, int max, int*) {
    if (g.fd < 0 || max < 1) return 0;
    fds[0] = {g.fd, static_cast<short>(POLLIN | (g.pending.empty() ? 0 : POLLOUT)), 0};
    return 1;
}

bool Serve(const pollfd* fds, int count) {
    if (count < 1) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadDoor();
    if (fds[0].revents & POLLOUT) FlushKeys();
    return g.ending != Ending::None || fds[0].revents != 0;  // a new screen: draw it now
}

constexpr WaitSource kViewerSource = {Watch, Serve};

}  // namespace

int SeatAttach(const std::string& socketPath, uint8_t node, std::string_view dropDirDos) {
    const std::string nodeText = std::to_string(node);
    g = ViewerState{};
    g.fd = Connect(socketPath, node);
    if (g.fd < 0) return 1;
    if (!PeerTrusted(g.fd, socketPath, node, dropDirDos) || !AwaitDoorHello(g.fd, node)) {
        close(g.fd);
        return 1;
    }
    if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) {
        Say("attaching needs a terminal to show the screen on");
        close(g.fd);
        return 1;
    }
    std::string hello;
    AppendViewerHello(&hello);
    if (!SendAll(g.fd, hello)) {
        Say("the door on node " + nodeText + " hung up");
        close(g.fd);
        return 1;
    }

    ConsoleInit();
    DisplayInit();
    if (!DisplayAttached()) {
        Say("this terminal cannot show the screen (TERM)");
        close(g.fd);
        return 1;
    }
    // Ended by a signal, the terminal still gets its normal mode back.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, OnSignal);
    DisplaySetFooter(" PelzoLogin - node " + nodeText + " - " + kDetachName + " detaches ");
    JoinWait(&kViewerSource);
    while (g.ending == Ending::None) {
        TakeKeys();
        if (gSignal) g.ending = Ending::Signal;
        if (g.ending != Ending::None) break;
        WaitOnce(kIdleMillis);
    }
    LeaveWait(&kViewerSource);
    DisplaySetFooter("");
    ScreenRefresh();
    DisplayShutdown();
    close(g.fd);
    g.fd = -1;
    switch (g.ending) {
        case Ending::Detached: std::printf("Detached from node %s; the door goes on.\n", nodeText.c_str()); break;
        case Ending::DoorEnded: std::printf("The door on node %s has ended.\n", nodeText.c_str()); break;
        case Ending::Broken: Say("the door on node " + nodeText + " sent what this program cannot read"); return 1;
        case Ending::Signal:
        case Ending::None: break;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace platform
