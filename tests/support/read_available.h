#pragma once
// What a socket holds now, without waiting.
#include <sys/socket.h>

#include <string>

namespace support {

inline std::string ReadAvailable(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace support
