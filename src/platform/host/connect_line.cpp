#include "platform/host/connect_line.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/host/line_failure.h"
#include "platform/host/signals.h"
#include "platform/host/socket_end.h"
#include "platform/host/stream_line.h"

namespace platform {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr const char* kDefaultHost = "127.0.0.1";

// A connected socket of ours, read and written as an fd: line; the
// descriptor is closed with the line.
class ConnectLine final : public HostLine {
public:
    ConnectLine(int fd, std::unique_ptr<HostLine> stream) : fd_(fd), stream_(std::move(stream)) {}
    ~ConnectLine() override {
        stream_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    // The connection is the door's own: it ends gracefully, so the host
    // gets every byte and no reset.
    void Finish() override {
        if (fd_ < 0) return;
        stream_->Finish();
        stream_.reset();
        CloseGracefully(fd_, fd_, kGracefulCloseMillis);
        fd_ = -1;
    }
    ConnectLine(const ConnectLine&) = delete;
    ConnectLine& operator=(const ConnectLine&) = delete;

    std::size_t Read(uint8_t* data, std::size_t n) override { return stream_ ? stream_->Read(data, n) : 0; }
    std::size_t Write(const uint8_t* data, std::size_t n) override { return stream_ ? stream_->Write(data, n) : n; }
    ModemInputs Inputs() override { return stream_ ? stream_->Inputs() : ModemInputs{}; }
    bool HungUp() override { return !stream_ || stream_->HungUp(); }
    int PollFd() const override { return stream_ ? stream_->PollFd() : -1; }
    int PollWriteFd() const override { return stream_ ? stream_->PollWriteFd() : -1; }
    bool WantsWrite() const override { return stream_ && stream_->WantsWrite(); }

private:
    int fd_;
    std::unique_ptr<HostLine> stream_;
};

// "2000", "bbs.example:2000", "[::1]:2000" into host and port.
bool SplitTarget(std::string_view target, std::string* host, int* port) {
    const std::size_t colon = target.rfind(':');
    std::string_view h = colon == std::string_view::npos ? std::string_view(kDefaultHost) : target.substr(0, colon);
    const std::string_view p = colon == std::string_view::npos ? target : target.substr(colon + 1);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty() || p.empty() || p.size() > 5) return false;
    int value = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *host = std::string(h);
    *port = value;
    return true;
}

// Waits for a non-blocking connect to finish; 0 or the error number.
int AwaitConnect(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        ActOnInterrupt();
        if (TerminateRequested() || HangupSignalled()) return EINTR;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return errno;
        if (ready <= 0 || !(fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return errno;
        return error;
    }
}

// The host as a socket address: an IPv4 or IPv6 address, or localhost. No
// name lookup: the program is linked statically, and a door's BBS host is
// found by its address.
bool HostAddress(const std::string& host, int port, sockaddr_storage* address, socklen_t* size) {
    *address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
    if (::inet_pton(AF_INET, host == "localhost" ? kDefaultHost : host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        *size = sizeof *v4;
        return true;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        *size = sizeof *v6;
        return true;
    }
    return false;
}

// The connected socket, or -1 with *error set.
int ConnectTo(const sockaddr_storage& address, socklen_t size, int* error) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    *error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 ? 0 : errno;
    if (*error == EINPROGRESS) *error = AwaitConnect(fd, std::chrono::steady_clock::now() + kConnectTimeout);
    if (*error != 0) {
        ::close(fd);
        return -1;
    }
    // Blocking again: the stream line sends with MSG_DONTWAIT, and a child
    // program that inherits the socket expects an ordinary one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // A caller's key strokes are single bytes: none waits for a fuller packet.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

std::unique_ptr<HostLine> OpenConnectLine(std::string_view target) {
    std::string host;
    int port = 0;
    if (!SplitTarget(target, &host, &port))
        return LineOpenFailed("expected connect:PORT or connect:HOST:PORT, the port from 1 to 65535");
    const std::string where =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    sockaddr_storage address;
    socklen_t size = 0;
    if (!HostAddress(host, port, &address, &size))
        return LineOpenFailed("cannot connect to " + where + ": give the host as an address (127.0.0.1, [::1])");
    int error = 0;
    const int fd = ConnectTo(address, size, &error);
    if (fd < 0) {
        if (error == EINTR) return LineOpenFailed("the connection to " + where + " was ended by a signal");
        return LineOpenFailedErrno("cannot connect to " + where, error);
    }
    std::unique_ptr<HostLine> stream = OpenFdLine(fd);
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ConnectLine>(fd, std::move(stream));
}

}  // namespace platform
