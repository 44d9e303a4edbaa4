// A telnet caller that answers late, for graceful_close_test.sh: it connects
// to 127.0.0.1:PORT, reads nothing until the door has shut its sending side,
// then answers the door's option offers (DO ECHO, DO SGA) and reads what
// came. What it read goes to standard output; exit code 0 when the stream
// ended cleanly, 1 when the connection was reset (a door that has closed
// answers late bytes with a reset, and many a caller's system then throws
// away what it had not read yet) or never ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: late_client_probe PORT\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "cannot connect: %s\n", std::strerror(errno));
        return 1;
    }
    // The door's end of its sending side, seen without reading a byte.
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 15000) <= 0 || !(p.revents & POLLRDHUP)) {
        std::fprintf(stderr, "the door never ended its side\n");
        return 1;
    }
    const unsigned char answers[] = {0xFF, 0xFD, 0x01, 0xFF, 0xFD, 0x03};
    if (send(fd, answers, sizeof answers, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answers)) {
        std::fprintf(stderr, "the answers could not be sent: %s\n", std::strerror(errno));
        return 1;
    }
    // A door that has closed answers them with a reset: wait for it a while
    // (no events asked for: only an error ends this poll early).
    pollfd reset{fd, 0, 0};
    if (poll(&reset, 1, 300) > 0 && (reset.revents & POLLERR)) {
        int error = 0;
        socklen_t len = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        std::fprintf(stderr, "the door reset the connection: %s\n", std::strerror(error));
        return 1;
    }
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        std::fwrite(got.data(), 1, got.size(), stdout);
        if (n == 0) return 0;
        std::fprintf(stderr, "the connection was reset after %zu bytes: %s\n", got.size(), std::strerror(errno));
        return 1;
    }
}
