// Inherited descriptors as host lines: fd:N (a socket or terminal the BBS
// passed on) and stdio. Carrier is up until the peer closes or input ends.
#include "platform/host/stream_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/line_failure.h"
#include "platform/host/signals.h"
#include "platform/host/socket_end.h"

namespace platform {

namespace {

// One direction of a stream. Non-blocking without touching the shared file
// description where possible: a terminal or pipe is opened afresh through
// /proc with O_NONBLOCK, a socket uses per-call MSG_DONTWAIT; only when
// neither works is O_NONBLOCK set on the inherited descriptor (and undone).
struct StreamEnd {
    int fd = -1;
    bool owned = false;      // our own reopened descriptor
    bool socket = false;
    int restoreFlags = -1;   // flags to put back on an inherited descriptor

    bool Open(int inherited, int access) {
        struct stat st {};
        if (fstat(inherited, &st) < 0) return false;
        if (S_ISSOCK(st.st_mode)) {
            fd = inherited;
            socket = true;
            return true;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            std::string path = "/proc/self/fd/" + std::to_string(inherited);
            int again = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (again >= 0) {
                fd = again;
                owned = true;
                return true;
            }
        }
        fd = inherited;
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK)) {
            restoreFlags = flags;
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
        return true;
    }

    void Close() {
        if (owned) ::close(fd);
        if (restoreFlags >= 0) fcntl(fd, F_SETFL, restoreFlags);
        fd = -1;
    }
};

// A terminal among the descriptors is put into raw mode and given back at
// the end (also at process exit, since the line lives as long as the program).
termios g_savedTerminal;
int g_rawTerminal = -1;

void RestoreTerminal() {
    if (g_rawTerminal >= 0) {
        tcsetattr(g_rawTerminal, TCSANOW, &g_savedTerminal);
        g_rawTerminal = -1;
    }
}

}  // namespace

void RestoreStreamTerminal() { RestoreTerminal(); }

namespace {

void MakeRaw(int fd) {
    if (g_rawTerminal >= 0 || !isatty(fd)) return;
    termios t{};
    if (tcgetattr(fd, &t) < 0) return;
    g_savedTerminal = t;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) < 0) return;
    g_rawTerminal = fd;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(RestoreTerminal);
    }
}

// One TCP connection on both standard input and output, as inetd and
// socket activation hand a caller to the program they start.
bool OneTcpConnection(int in, int out) {
    struct stat a {}, b {};
    return fstat(in, &a) == 0 && fstat(out, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           IsTcpSocket(in);
}

class StreamLine final : public HostLine {
public:
    // ownsConnection: standard input and output are a TCP connection the
    // door may end (whether another process holds it too is seen at the end).
    StreamLine(StreamEnd in, StreamEnd out, bool oneEnd, int terminalFd, bool ownsConnection = false)
        : in_(in), out_(out), oneEnd_(oneEnd), terminalFd_(terminalFd), ownsConnection_(ownsConnection) {
        if (out_.socket) noDelay_.Set(out_.fd);
    }

    ~StreamLine() override {
        if (terminalFd_ >= 0 && terminalFd_ == g_rawTerminal) RestoreTerminal();
        if (finished_) return;
        in_.Close();
        if (!oneEnd_) out_.Close();
    }

    // fd:N is the BBS's own descriptor: never shut down. A TCP connection on
    // standard input and output that no other process holds is the door's
    // to end.
    void Finish() override {
        if (finished_) return;
        if (terminalFd_ >= 0 && terminalFd_ == g_rawTerminal) RestoreTerminal();
        if (ownsConnection_ && !SocketHeldElsewhere(out_.fd)) {
            finished_ = outputDead_ = inputEnded_ = true;
            CloseGracefully(out_.fd, in_.fd, kGracefulCloseMillis);
            return;
        }
        noDelay_.Restore();
    }

    std::size_t Read(uint8_t* data, std::size_t n) override {
        if (inputEnded_ || n == 0) return 0;
        ssize_t got = in_.socket ? ::recv(in_.fd, data, n, MSG_DONTWAIT) : ::read(in_.fd, data, n);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            inputEnded_ = true;  // end of input, the peer closed, or a dead terminal
        }
        return 0;
    }

    // The end of input drops the carrier, but the output side may still be
    // open (echo | pelzolog 1 0): what the door wrote goes out for as long as
    // it is taken. Only an output that refuses, or a hang-up signal, drops it.
    std::size_t Write(const uint8_t* data, std::size_t n) override {
        if (outputDead_ || HangupSignalled() || n == 0) return n;
        ssize_t put = out_.socket ? ::send(out_.fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : ::write(out_.fd, data, n);
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        outputDead_ = true;
        return n;
    }

    ModemInputs Inputs() override {
        ModemInputs in;
        in.cts = in.dsr = true;
        in.dcd = !HungUp();
        return in;
    }

    bool HungUp() override { return inputEnded_ || outputDead_ || HangupSignalled(); }
    int PollFd() const override { return in_.fd; }
    int PollWriteFd() const override { return out_.fd; }

private:
    StreamEnd in_, out_;
    bool oneEnd_;  // fd:N reads and writes the same descriptor
    int terminalFd_;
    bool ownsConnection_;
    NoDelay noDelay_;
    bool finished_ = false;
    bool inputEnded_ = false;
    bool outputDead_ = false;
};

}  // namespace

std::unique_ptr<HostLine> OpenFdLine(int fd) {
    if (fd < 0) return LineOpenFailed("not a descriptor number");
    StreamEnd end;
    if (!end.Open(fd, O_RDWR)) return LineOpenFailed("descriptor " + std::to_string(fd) + " is not open");
    MakeRaw(end.fd);
    return std::make_unique<StreamLine>(end, end, true, isatty(end.fd) ? end.fd : -1);
}

std::unique_ptr<HostLine> OpenStdioLine() {
    StreamEnd in, out;
    if (!in.Open(STDIN_FILENO, O_RDONLY)) return LineOpenFailed("standard input is not open");
    if (!out.Open(STDOUT_FILENO, O_WRONLY)) {
        in.Close();
        return LineOpenFailed("standard output is not open");
    }
    MakeRaw(STDIN_FILENO);
    return std::make_unique<StreamLine>(in, out, false, isatty(STDIN_FILENO) ? STDIN_FILENO : -1,
                                        in.socket && OneTcpConnection(in.fd, out.fd));
}

}  // namespace platform
