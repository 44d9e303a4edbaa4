#pragma once
// A caller on line while the built program runs: the far end of a
// pseudo-terminal (COMn names its other end) or a telnet connection to
// listen:PORT. Reads what the door sends, answers its prompts, and waits for
// the program's end. The program runs headless, as a BBS starts it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/bbs_fixture.h"

namespace e2e {

class LiveCaller {
public:
    using Clock = std::chrono::steady_clock;

    ~LiveCaller() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }

    // A pseudo-terminal whose other end is the caller's line; its path is
    // what COMn is to name.
    bool OpenPty(std::string* linePath) {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return false;
        // The door must not hold the caller's end, or a hang-up never shows.
        fcntl(fd_, F_SETFD, FD_CLOEXEC);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
        *linePath = ptsname(fd_);
        return true;
    }

    void Start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& workDir) {
        const std::string out = (workDir / ".door.out").string(), err = (workDir / ".door.err").string();
        pid_ = StartProgram(program, args, env, workDir, out, err);
        errFile_ = err;
    }

    // As Start, with standard input, output and error on a terminal (as a
    // BBS host runs its doors on a pty); Errors() then has nothing.
    void StartOn(const std::string& terminal, const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& workDir) {
        const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
        pid_ = StartProgram(program, args, env, workDir, terminal, terminal, fd);
        if (fd >= 0) close(fd);
    }

    // Takes the connection the door makes to a BBS host's port (connect:),
    // from a listener of the test's.
    bool Answer(int listener, int seconds = 10) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0) return false;
        const int s = accept(listener, nullptr, nullptr);
        if (s < 0) return false;
        Adopt(s);
        return true;
    }

    // Whether the other end closed the line within the time.
    bool PeerClosed(int seconds = 10) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end)
            if (!ReadSome(50)) return true;
        return false;
    }

    // Connects to the door waiting on 127.0.0.1:port, as a telnet caller.
    bool Dial(int port, int seconds = 10) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fcntl(s, F_SETFL, O_NONBLOCK);
                fd_ = s;
                return true;
            }
            close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The caller's end of a connection made beforehand (a socket pair whose
    // other end the program inherits); only the program keeps the other end,
    // so a hang-up here shows there.
    void Adopt(int fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        fd_ = fd;
    }

    // Reads until the text has arrived after the mark (what earlier Expects
    // found); the mark then moves past it.
    bool Expect(const std::string& text, int seconds = 15) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const std::size_t at = got_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (Clock::now() > end || !ReadSome(50)) return false;
        }
    }

    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Reads for a while: what came without being asked for.
    std::string Quiet(int millis) {
        const std::size_t from = got_.size();
        const auto end = Clock::now() + std::chrono::milliseconds(millis);
        while (Clock::now() < end) ReadSome(10);
        return got_.substr(from);
    }

    // The exit code once the program ended (-1: killed after the time).
    int Wait(int seconds = 20) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        for (;;) {
            ReadSome(10);
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
        }
        pid_ = -1;
        // What the program wrote before it ended; a line it never opened
        // stays quiet rather than hanging up, so quiet also ends the wait.
        for (std::size_t had = got_.size() + 1; had != got_.size();) {
            had = got_.size();
            if (!ReadSome(50)) break;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A signal to the running program, as a BBS sends it.
    void Signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }

    // Hangs up the caller's end.
    void HangUp() {
        close(fd_);
        fd_ = -1;
    }

    const std::string& Received() const { return got_; }
    std::string Errors() const { return ReadWhole(errFile_); }

private:
    // False when nothing can come any more (the line was closed).
    bool ReadSome(int millis) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, millis) <= 0) return true;
        char buf[65536];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
            got_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        // A pseudo-terminal reads EIO while no one holds its other end; the
        // door may open it again (a child), so only a socket ends here.
        if (n < 0 && errno == EIO) {
            std::this_thread::sleep_for(std::chrono::milliseconds(millis));
            return pid_ > 0;
        }
        return false;
    }

    int fd_ = -1;
    pid_t pid_ = -1;
    std::string got_;
    std::size_t mark_ = 0;
    std::string errFile_;
};

}  // namespace e2e
