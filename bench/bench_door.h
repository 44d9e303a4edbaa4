#pragma once
// What the benchmarks that run a door share: a fixture BBS for one remote
// ANSI caller, a caller's pseudo-terminal, and reading a line's far end
// until a text has come.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door/session/drop_files.h"

namespace bench {

// A BBS in a directory of its own under the temporary directory: node 1 on
// COM1, a remote ANSI caller at 38400 with an hour left.
struct Bbs {
    std::filesystem::path dir;
    Bbs(const std::string& name, bool statusLine) {
        dir = std::filesystem::temp_directory_path() / ("pelzo_bench_" + name + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "out");
        NodeConfigRecord config;
        config.SetDropDir(dir.string());
        config.SetCaptureDir(dir.string());
        config.SetComPort(1);
        DoorInfoRecord info;
        info.SetUserName("Bench Caller");
        info.SetSecondsLeft(3600);
        info.SetLocalSession(false);
        info.SetStatusLineOn(statusLine);
        info.SetTerminalType("ANS");
        info.SetConnectSpeed(38400);
        WriteNodeConfig((dir / "CONFIG.1").string(), config);
        WriteDoorInfo((dir / "SXDOOR.1").string(), info);
    }
    ~Bbs() { std::filesystem::remove_all(dir); }
    Bbs(const Bbs&) = delete;
    Bbs& operator=(const Bbs&) = delete;
};

// A pseudo-terminal pair in raw mode: the test's end is master, the door
// is given slave (its COM1).
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        slave = ptsname(master);
    }
    ~Pty() { close(master); }
    // What arrived within the wait (empty when nothing did).
    std::string Read(int millis) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, millis) <= 0) return {};
        char buf[65536];
        const ssize_t n = read(master, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    // Reads until the text came (false after 5 s without a byte).
    bool Await(const std::string& text) {
        std::string seen;
        while (seen.find(text) == std::string::npos) {
            const std::string got = Read(5000);
            if (got.empty()) return false;
            seen += got;
            if (seen.size() > 4096) seen.erase(0, seen.size() - 64);
        }
        return true;
    }
};

// Reads fd until text has come; false when the time ran out or the line ended.
inline bool WaitForText(int fd, const std::string& text, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline && got.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got.find(text) != std::string::npos;
}

}  // namespace bench
