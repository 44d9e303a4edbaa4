/*
 * Tunes a caller's TCP socket for small writes and settles how its connection ends. NoDelay
 * remembers the descriptor it changed, so Restore without a successful Set does nothing.
 * SocketHeldElsewhere looks through /proc for another holder of the same socket; a stream line
 * leaves the connection open if there is one and otherwise calls CloseGracefully.
 */
#include "platform/host/socket_end.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace platform {

bool IsTcpSocket(int fd) {
    int type = 0, protocol = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
    len = sizeof protocol;
    // A stream socket can also be a Unix one, so the protocol has to match too.
    return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) == 0 && protocol == IPPROTO_TCP;
}

void NoDelay::Set(int fd) {
    if (!IsTcpSocket(fd)) return;
    socklen_t len = sizeof before_;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &before_, &len) != 0) return;
    const int on = 1;
    // fd_ is kept only once the option is on, so after a failure Restore has nothing to undo.
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) fd_ = fd;
}

void NoDelay::Restore() {
    if (fd_ < 0) return;
    // An option that was already on before Set stays on.
    if (before_ == 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &before_, sizeof before_);
    fd_ = -1;
}

bool SocketHeldElsewhere(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    // /proc shows an open socket as a link naming its inode: inode 4711 reads socket:[4711].
    const std::string mine = "socket:[" + std::to_string(st.st_ino) + "]";
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (!proc) return true;  // cannot tell: leave the connection as it is
    bool held = false;
    while (dirent* pid = readdir(proc)) {
        if (held) break;
        const char* name = pid->d_name;
        if (*name < '0' || *name > '9' || self == name) continue;
        const std::string fdDir = std::string("/proc/") + name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;  // gone, or another user's
        while (dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            char target[64];
            const std::string link = fdDir + "/" + entry->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            // readlink adds no terminating zero, so exactly n bytes are compared.
            if (n > 0 && mine.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
                held = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return held;
}

void CloseGracefully(int fd, int readFd, int waitMillis) {
    if (fd < 0) return;
    if (shutdown(fd, SHUT_WR) == 0) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMillis);
        char drop[4096];
        for (;;) {
            // Rounded up, so 0.4 ms left still polls for 1 ms instead of ending the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{readFd, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t got = recv(readFd, drop, sizeof drop, MSG_DONTWAIT);
            if (got == 0) break;  // the caller has closed too
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        }
    }
    close(fd);
    // When both directions share one descriptor, a second close would hit a number already
    // released.
    if (readFd != fd) close(readFd);
}

}  // namespace platform
