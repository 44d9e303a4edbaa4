// The door's side of the sysop's seat: a listening Unix-domain socket, the
// viewers that attached through it, and the screens sent to them.
//
// Screens go out at most every kFrameInterval, built once for all viewers
// from the cells that changed since the last one. Writes never block: what a
// viewer's socket does not take waits in its pending bytes, and a viewer with
// bytes pending gets no new changes; once it has caught up it gets the whole
// screen afresh, and a viewer that stays stalled is dropped.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "platform/host/exit.h"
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
using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// A viewer must say hello this soon (silent connections would hold every
// seat), and one whose socket takes nothing for this long is dropped.
constexpr auto kHelloTimeout = std::chrono::seconds(2);
constexpr auto kStallTimeout = std::chrono::seconds(10);
constexpr int kMaxViewers = kMaxSeats;
constexpr int kChangesPerClockLook = 32;
constexpr std::size_t kReadBytes = 4096;
constexpr int kListenBacklog = 8;

struct Viewer {
    int fd = -1;
    MessageReader reader;
    std::string pending;       // bytes its socket has not taken yet
    bool greeted = false;      // its hello came: it gets screens
    bool needsScreen = true;   // the next screen it gets is the whole one
    Clock::time_point since;   // connected, or pending since (while stalled)
};

struct SeatState {
    int listenFd = -1;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    uint8_t node = 0;
    std::vector<Viewer> viewers;
    // What the viewers in step have been sent.
    std::array<uint8_t, kCellBytes> sent{};
    CursorState sentCursor;
    uint64_t sentGeneration = 0;
    int sentBells = 0;
    Clock::time_point lastFrame{};
    Clock::time_point lastLook{};
    int changesSinceLook = 0;
    bool exitHandlerSet = false;
    std::string frame;  // scratch for the message being built
};

PELZO_CONSTINIT SeatState g;

void Complain(const std::string& why) {
    if (!MessagesToStderr()) return;  // the local screen owns the terminal
    std::fprintf(stderr, "PelzoLogin: no sysop seat for node %u: %s\n", g.node, why.c_str());
    std::fflush(stderr);
}

CursorState CurrentCursor() {
    int row0 = 0, col0 = 0;
    ScreenCursor(&row0, &col0);
    CursorState c;
    c.row0 = static_cast<uint8_t>(row0 < 0 || row0 > 255 ? 255 : row0);
    c.col0 = static_cast<uint8_t>(col0 < 0 || col0 > 255 ? 255 : col0);
    ScreenCursorShape(&c.shapeStart, &c.shapeEnd);
    return c;
}

void Drop(Viewer& v) {
    if (v.fd >= 0) close(v.fd);
    v.fd = -1;
}

// Writes what the socket takes; the rest stays pending. False when the
// viewer has gone.
bool Flush(Viewer& v) {
    while (!v.pending.empty()) {
        const ssize_t n = send(v.fd, v.pending.data(), v.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            v.pending.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

void Queue(Viewer& v, const std::string& bytes) {
    const bool wasEmpty = v.pending.empty();
    v.pending += bytes;
    if (!Flush(v)) {
        Drop(v);
        return;
    }
    if (wasEmpty && !v.pending.empty()) v.since = Clock::now();  // the stall clock starts
}

bool WholeScreenDue() {
    for (const Viewer& v : g.viewers)
        if (v.fd >= 0 && v.greeted && v.needsScreen && v.pending.empty()) return true;
    return false;
}

// Every cell, cursor and shape change moves the screen's generation on.
bool ChangesDue() { return g.sentGeneration != ScreenGeneration() || g.sentBells != ConBellCount(); }

bool AnyGreeted() {
    for (const Viewer& v : g.viewers)
        if (v.fd >= 0 && v.greeted) return true;
    return false;
}

// One screen for every viewer in step: the changes, or the whole screen for
// a viewer that is new or has caught up after falling behind.
void SendFrame(Clock::time_point now) {
    g.lastFrame = now;
    CursorState cursor = CurrentCursor();
    const int bells = ConBellCount() - g.sentBells;
    cursor.bells = static_cast<uint8_t>(bells < 0 ? 0 : bells > 255 ? 255 : bells);
    g.frame.clear();
    const bool changes = AppendChanges(&g.frame, g.sentCursor, cursor, g.sent.data(), ScreenCells());
    std::memcpy(g.sent.data(), ScreenCells(), kCellBytes);
    g.sentCursor = cursor;
    g.sentCursor.bells = 0;
    g.sentGeneration = ScreenGeneration();
    g.sentBells = ConBellCount();

    std::string whole;
    for (Viewer& v : g.viewers) {
        if (v.fd < 0 || !v.greeted) continue;
        if (!v.pending.empty()) {
            v.needsScreen = true;  // behind: it skips these changes
            continue;
        }
        if (v.needsScreen) {
            if (whole.empty()) AppendScreen(&whole, g.sentCursor, g.sent.data());
            v.needsScreen = false;
            Queue(v, whole);
        } else if (changes) {
            Queue(v, g.frame);
        }
    }
}

void FrameIfDue(Clock::time_point now, bool force) {
    if (!AnyGreeted()) return;
    if (!ChangesDue() && !WholeScreenDue()) return;
    if (!force && now - g.lastFrame < kFrameInterval) return;
    SendFrame(now);
}

// The viewer's messages: its hello, then keys into the local keyboard.
bool TakeMessage(Viewer& v, MsgType type, std::string_view payload) {
    if (type == MsgType::Hello) {
        uint8_t version = 0;
        if (!ParseViewerHello(payload, &version) || version != kWireVersion) return false;
        v.greeted = true;
        v.needsScreen = true;
        return true;
    }
    if (!KeysWellFormed(payload)) return false;
    for (char c : payload) KeyQueuePush(static_cast<uint8_t>(c));
    return true;
}

// Reads what the viewer sent. False when it hung up or sent what the wire
// does not allow.
bool ReadFrom(Viewer& v, bool* keys) {
    uint8_t buf[kReadBytes];
    for (;;) {
        const ssize_t n = recv(v.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        const bool ok = FeedMessages(v.reader, Peer::Viewer, buf, static_cast<std::size_t>(n),
                                     [&](MsgType type, std::string_view payload) {
                                         if (type == MsgType::Keys) *keys = true;
                                         return TakeMessage(v, type, payload);
                                     });
        if (!ok) return false;
        if (static_cast<std::size_t>(n) < sizeof buf) return true;
    }
}

void Accept() {
    for (;;) {
        const int fd = accept4(g.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t len = sizeof peer;
        const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer;
        // Only the door's own user and root may watch and type.
        const bool allowed = known && (peer.uid == geteuid() || peer.uid == 0);
        int live = 0;
        for (const Viewer& v : g.viewers) live += v.fd >= 0;
        if (!allowed) {
            close(fd);
            continue;
        }
        if (live >= kMaxViewers) {
            // Told, so the sysop knows to try again later: one short message
            // into an empty socket, which takes it.
            std::string full;
            AppendFull(&full);
            (void)!send(fd, full.data(), full.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            continue;
        }
        Viewer v;
        v.fd = fd;
        v.since = Clock::now();
        std::string hello;
        AppendDoorHello(&hello, g.node);
        g.viewers.push_back(std::move(v));
        Queue(g.viewers.back(), hello);
    }
}

// Viewers too slow to say hello or to take their bytes go.
void DropLaggards(Clock::time_point now) {
    for (Viewer& v : g.viewers) {
        if (v.fd < 0) continue;
        if (!v.greeted && now - v.since >= kHelloTimeout) Drop(v);
        else if (!v.pending.empty() && now - v.since > kStallTimeout) Drop(v);
    }
}

void Forget() {
    std::erase_if(g.viewers, [](const Viewer& v) { return v.fd < 0; });
}

// With the poll results of the listener and of the first `known` viewers, in
// order (viewers accepted here come after them). True when keys came.
bool Serve(short listenEvents, const short* viewerEvents, std::size_t known) {
    bool keys = false;
    if (listenEvents & POLLIN) Accept();
    for (std::size_t i = 0; i < g.viewers.size(); ++i) {
        Viewer& v = g.viewers[i];
        if (v.fd < 0) continue;
        const short ev = i < known ? viewerEvents[i] : 0;
        if ((ev & (POLLIN | POLLHUP | POLLERR)) && !ReadFrom(v, &keys)) {
            Drop(v);
            continue;
        }
        if ((ev & POLLOUT) && !v.pending.empty()) {
            if (!Flush(v)) Drop(v);
        }
    }
    const Clock::time_point now = Clock::now();
    g.lastLook = now;
    DropLaggards(now);
    Forget();
    FrameIfDue(now, false);
    Forget();
    return keys;
}

// A look without the idle wait: one poll that does not sleep.
void LookNow() {
    std::array<pollfd, kMaxViewers + 1> fds{};
    std::size_t n = 0;
    fds[n++] = {g.listenFd, POLLIN, 0};
    for (const Viewer& v : g.viewers)
        fds[n++] = {v.fd, static_cast<short>(POLLIN | (v.pending.empty() ? 0 : POLLOUT)), 0};
    if (poll(fds.data(), n, 0) < 0) return;
    std::array<short, kMaxViewers> events{};
    for (std::size_t i = 1; i < n; ++i) events[i - 1] = fds[i].revents;
    Serve(fds[0].revents, events.data(), n - 1);
}

// --- The idle wait's source -----------------------------------------------------

int Watch(pollfd* fds, int max, int* timeoutMillis) {
    if (g.listenFd < 0 || max < 1) return 0;
    int n = 0;
    fds[n++] = {g.listenFd, POLLIN, 0};
    for (const Viewer& v : g.viewers) {
        if (n == max) break;
        fds[n++] = {v.fd, static_cast<short>(POLLIN | (v.pending.empty() ? 0 : POLLOUT)), 0};
    }
    auto shorten = [&](Clock::duration d) {
        const long ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
        const int limit = ms < 0 ? 0 : static_cast<int>(ms);
        if (*timeoutMillis < 0 || limit < *timeoutMillis) *timeoutMillis = limit;
    };
    const Clock::time_point now = Clock::now();
    if (AnyGreeted() && (ChangesDue() || WholeScreenDue())) shorten(g.lastFrame + kFrameInterval - now);
    for (const Viewer& v : g.viewers) {
        if (!v.greeted) shorten(v.since + kHelloTimeout - now);  // for the laggard check
        else if (!v.pending.empty()) shorten(std::chrono::seconds(1));
    }
    return n;
}

bool ServeWatched(const pollfd* fds, int count) {
    if (g.listenFd < 0 || count < 1) return false;
    std::array<short, kMaxViewers> events{};
    std::size_t known = 0;
    for (; known + 1 < static_cast<std::size_t>(count) && known < events.size(); ++known)
        events[known] = fds[1 + known].revents;
    return Serve(fds[0].revents, events.data(), known);
}

constexpr WaitSource kSeatSource = {Watch, ServeWatched};

bool ParkOldSocket(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    // Only a socket is taken away: a stale one of a door that was killed, or
    // a live one of an older door on this node, which then leaves ours be.
    if (!S_ISSOCK(st.st_mode)) {
        Complain(path + " is in the way and is not a socket");
        return false;
    }
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

void SeatOpen(uint8_t node, std::string_view dropDirDos) {
    if (g.listenFd >= 0) return;
    g.node = node;
    const std::string path = SeatSocketPath(node, dropDirDos);
    if (path.empty()) {
        if (!SeatUsesDropDir() || dropDirDos.empty()) return;  // switched off
        Complain("the drop directory " + std::string(dropDirDos) + " is not there");
        return;
    }
    sockaddr_un addr{};
    if (!SeatAddress(path, &addr)) {
        Complain("the path " + path + " is too long for a socket");
        return;
    }
    if (!ParkOldSocket(path)) return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Complain(std::strerror(errno));
        return;
    }
    // Created for the door's user alone, from the first moment.
    const mode_t oldMask = umask(0177);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    umask(oldMask);
    struct stat st {};
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, kListenBacklog) != 0 ||
        stat(path.c_str(), &st) != 0) {
        Complain(path + ": " + std::strerror(errno));
        if (bound == 0) unlink(path.c_str());
        close(fd);
        return;
    }
    g.listenFd = fd;
    g.path = path;
    g.dev = st.st_dev;
    g.ino = st.st_ino;
    g.sentGeneration = 0;
    g.lastFrame = g.lastLook = Clock::now();
    JoinWait(&kSeatSource);
    SetScreenWatcher(SeatAfterChange);
    if (!g.exitHandlerSet) {
        AddExitHandler(SeatClose);
        g.exitHandlerSet = true;
    }
}

bool SeatIsOpen() { return g.listenFd >= 0; }

void SeatPoll() {
    if (g.listenFd < 0) return;
    const Clock::time_point now = Clock::now();
    if (now - g.lastLook < kFrameInterval) return;
    LookNow();
}

void SeatAfterChange() {
    if (g.viewers.empty()) return;
    if (++g.changesSinceLook < kChangesPerClockLook) return;
    g.changesSinceLook = 0;
    if (Clock::now() - g.lastLook >= kFrameInterval) LookNow();
}

void SeatClose() {
    if (g.listenFd < 0) return;
    // The last screen reaches the viewers that are in step.
    FrameIfDue(Clock::now(), true);
    for (Viewer& v : g.viewers) {
        if (v.fd < 0) continue;
        Flush(v);
        Drop(v);
    }
    g.viewers.clear();
    LeaveWait(&kSeatSource);
    SetScreenWatcher(nullptr);
    close(g.listenFd);
    g.listenFd = -1;
    // Only our own socket: a newer door on this node may have replaced it.
    struct stat st {};
    if (lstat(g.path.c_str(), &st) == 0 && st.st_dev == g.dev && st.st_ino == g.ino) unlink(g.path.c_str());
    g.path.clear();
}

int SeatViewerCount() {
    int n = 0;
    for (const Viewer& v : g.viewers) n += v.fd >= 0 && v.greeted;
    return n;
}

}  // namespace platform
