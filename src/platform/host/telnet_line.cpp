// Telnet callers as host lines: a connected socket that speaks telnet, either
// inherited from the BBS (telnet:fd:N) or taken from a listening socket on
// the loopback address (listen:PORT). Carrier is up until the caller closes.
#include "platform/host/telnet_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/charset_line.h"
#include "platform/host/line_failure.h"
#include "platform/host/signals.h"
#include "platform/host/socket_end.h"
#include "platform/host/telnet_protocol.h"

namespace platform {

namespace {

// Bytes taken from the card but not yet accepted by the socket. A caller who
// stops reading fills it, and then the card's transmitter waits.
constexpr std::size_t kOutQueueSize = 4096;
// Received bytes decoded per socket read.
constexpr std::size_t kReadChunk = 512;
// Socket reads per Read call at most: a flood of commands that yields no data
// still hands control back soon.
constexpr int kReadsPerCall = 8;
// How often the carrier is looked at between reads: the card asks at nearly
// every register access while output waits, and each look is a system call.
constexpr auto kPeekInterval = std::chrono::milliseconds(1);

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

class TelnetLine final : public HostLine {
public:
    // owned: the door took the caller itself (listen:) and ends the
    // connection; else the BBS keeps it after the door, and took the caller
    // and negotiated with it before.
    TelnetLine(int fd, bool owned) : fd_(fd), owned_(owned) {
        noDelay_.Set(fd_);
        protocol_.Start();
        if (!owned) protocol_.AskTerminalTypeNow();
        Flush();
    }

    ~TelnetLine() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void Finish() override {
        if (fd_ < 0) return;
        hungUp_ = true;
        if (owned_) {
            CloseGracefully(fd_, fd_, kGracefulCloseMillis);
            fd_ = -1;
        } else {
            noDelay_.Restore();
        }
    }

    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    std::size_t Read(uint8_t* data, std::size_t n) override {
        if (n == 0) return 0;
        std::size_t got = TakeHeld(data, n);
        if (got == n || hungUp_) return got;
        std::array<uint8_t, kReadChunk> raw;
        for (int round = 0; round < kReadsPerCall && got < n; ++round) {
            // Decoding never makes more bytes than it takes, so reading no
            // more than the room left keeps every decoded byte.
            const std::size_t want = std::min(n - got, raw.size());
            ssize_t r = ::recv(fd_, raw.data(), want, MSG_DONTWAIT);
            if (r < 0) {
                if (!WouldBlock(errno)) hungUp_ = true;
                break;
            }
            if (r == 0) {
                hungUp_ = true;  // the caller closed
                break;
            }
            got += protocol_.Decode(raw.data(), static_cast<std::size_t>(r), data + got);
            if (static_cast<std::size_t>(r) < want) break;  // nothing more waiting
        }
        Flush();  // answers to what the caller asked
        return got;
    }

    std::size_t Write(const uint8_t* data, std::size_t n) override {
        if (HungUp()) {
            outCount_ = 0;
            return n;  // into a dead line
        }
        Flush();
        std::size_t written = 0;
        std::size_t taken =
            TelnetProtocol::Encode(data, n, out_.data() + outCount_, out_.size() - outCount_, &written);
        outCount_ += written;
        Flush();
        return hungUp_ ? n : taken;
    }

    ModemInputs Inputs() override {
        ModemInputs in;
        in.cts = in.dsr = true;
        in.dcd = !HungUp();
        return in;
    }

    bool HungUp() override {
        if (hungUp_ || HangupSignalled()) return true;
        // The caller may have closed while the card is not reading (its
        // receive FIFO full). Bytes still waiting keep the carrier up until
        // they are read.
        const auto now = std::chrono::steady_clock::now();
        if (now < nextPeek_) return false;
        nextPeek_ = now + kPeekInterval;
        uint8_t peek;
        ssize_t r = ::recv(fd_, &peek, 1, MSG_DONTWAIT | MSG_PEEK);
        if (r == 0 || (r < 0 && !WouldBlock(errno))) hungUp_ = true;
        return hungUp_;
    }

    void SetBreak(bool on) override {
        if (on && !breakOn_ && !hungUp_) {
            protocol_.QueueCommand(telnet::BRK);
            Flush();
        }
        breakOn_ = on;
    }

    // Takes (and answers) the client's negotiation until its terminal type is
    // settled, the caller's data comes next, or the time is up. The caller's
    // data stays in the socket for Read, as it would without the wait.
    std::string TerminalType(uint32_t waitMillis) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
        while (!protocol_.TerminalTypeSettled() && !hungUp_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            std::array<uint8_t, kReadChunk> raw;
            const ssize_t seen = ::recv(fd_, raw.data(), raw.size(), MSG_DONTWAIT | MSG_PEEK);
            if (seen == 0 || (seen < 0 && !WouldBlock(errno))) {
                hungUp_ = true;
                break;
            }
            if (seen < 0) continue;
            const std::size_t commands = protocol_.DecodeCommandsOnly(raw.data(), static_cast<std::size_t>(seen));
            if (commands > 0) ::recv(fd_, raw.data(), commands, MSG_DONTWAIT);  // what was peeked, taken
            Flush();
            if (commands < static_cast<std::size_t>(seen)) break;  // the caller types: no more waiting
        }
        return std::string(protocol_.TerminalType());
    }

    int PollFd() const override { return fd_; }
    bool WantsWrite() const override { return !hungUp_ && (outCount_ > 0 || protocol_.AnswerCount() > 0); }

    void SettleForChild(uint32_t maxMillis) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
        for (;;) {
            Flush();
            if (hungUp_ || !protocol_.Unsettled()) return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            std::array<uint8_t, kReadChunk> raw, data;
            const ssize_t r = ::recv(fd_, raw.data(), raw.size(), MSG_DONTWAIT);
            if (r == 0 || (r < 0 && !WouldBlock(errno))) {
                hungUp_ = true;
                return;
            }
            if (r < 0) continue;
            const std::size_t got = protocol_.Decode(raw.data(), static_cast<std::size_t>(r), data.data());
            held_.insert(held_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got));
        }
    }

    bool CallerWindow(uint16_t& cols, uint16_t& rows) override {
        if (protocol_.WindowWidth() == 0 || protocol_.WindowHeight() == 0) return false;
        cols = protocol_.WindowWidth();
        rows = protocol_.WindowHeight();
        return true;
    }

private:
    // The caller's data read while the line settled for a child, first in
    // the door's next reads.
    std::size_t TakeHeld(uint8_t* data, std::size_t n) {
        const std::size_t take = std::min(n, held_.size());
        if (take == 0) return 0;
        std::memcpy(data, held_.data(), take);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(take));
        return take;
    }

    // Moves the answers behind the queued data (whole, never split) and sends
    // as much as the socket takes.
    void Flush() {
        if (hungUp_) return;
        const std::size_t answers = protocol_.AnswerCount();
        if (answers > 0 && outCount_ + answers <= out_.size()) {
            std::memcpy(out_.data() + outCount_, protocol_.Answers(), answers);
            outCount_ += answers;
            protocol_.ConsumeAnswers(answers);
        }
        while (outCount_ > 0) {
            ssize_t put = ::send(fd_, out_.data(), outCount_, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put < 0) {
                if (!WouldBlock(errno)) {
                    hungUp_ = true;
                    outCount_ = 0;
                }
                return;
            }
            const auto sent = static_cast<std::size_t>(put);
            std::memmove(out_.data(), out_.data() + sent, outCount_ - sent);
            outCount_ -= sent;
        }
    }

    int fd_;
    bool owned_;
    NoDelay noDelay_;
    TelnetProtocol protocol_;
    std::array<uint8_t, kOutQueueSize> out_{};
    std::size_t outCount_ = 0;
    std::vector<uint8_t> held_;
    bool hungUp_ = false;
    bool breakOn_ = false;
    std::chrono::steady_clock::time_point nextPeek_{};
};

}  // namespace

std::unique_ptr<HostLine> OpenTelnetLine(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) < 0) return LineOpenFailed("descriptor " + std::to_string(fd) + " is not open");
    if (!S_ISSOCK(st.st_mode)) return LineOpenFailed("descriptor " + std::to_string(fd) + " is not a socket");
    return std::make_unique<TelnetLine>(fd, false);
}

namespace {

// listen:PORT: the line listens for its caller from the start, and gets it
// when the wait for a caller (above the host) finds the listener readable.
// Until then it has no carrier and takes nothing; afterwards every call goes
// to the telnet line of the caller it took, in the caller's character set.
class ListenLine final : public HostLine {
public:
    ListenLine(int listener, int port) : listener_(listener), port_(port) {}
    ~ListenLine() override { CloseListener(); }
    ListenLine(const ListenLine&) = delete;
    ListenLine& operator=(const ListenLine&) = delete;

    int ListenPort() const override { return listener_ >= 0 ? port_ : 0; }
    int ListenFd() const override { return listener_; }

    int TakeCaller(std::string* why) override {
        if (listener_ < 0) return caller_ ? 1 : -1;
        // The caller's socket stays open across child programs, like a
        // modem line, so it is not marked close-on-exec.
        const int caller = ::accept(listener_, nullptr, nullptr);
        if (caller < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) return 0;  // that caller gave up already
            *why = std::string("cannot take the telnet caller: ") + std::strerror(errno);
            return -1;
        }
        CloseListener();  // one caller only
        caller_ = WithCallerCharset(std::make_unique<TelnetLine>(caller, true));
        // A child cannot take the same caller again: it gets the connection.
        SetForChild({"telnet:fd:" + std::to_string(caller), caller});
        return 1;
    }

    void EndCallerWait(const std::string& why) override {
        if (listener_ < 0) return;
        CloseListener();
        CallerWaitFailed(why);
    }

    std::size_t Read(uint8_t* data, std::size_t n) override { return caller_ ? caller_->Read(data, n) : 0; }
    std::size_t ReadWithErrors(uint8_t* data, uint8_t* errors, std::size_t n) override {
        return caller_ ? caller_->ReadWithErrors(data, errors, n) : 0;
    }
    std::size_t Write(const uint8_t* data, std::size_t n) override { return caller_ ? caller_->Write(data, n) : 0; }
    ModemInputs Inputs() override { return caller_ ? caller_->Inputs() : ModemInputs{}; }
    bool HungUp() override { return caller_ ? caller_->HungUp() : listener_ < 0; }
    int PollFd() const override { return caller_ ? caller_->PollFd() : -1; }
    int PollWriteFd() const override { return caller_ ? caller_->PollWriteFd() : -1; }
    bool WantsWrite() const override { return caller_ && caller_->WantsWrite(); }
    void SettleForChild(uint32_t maxMillis) override {
        if (caller_) caller_->SettleForChild(maxMillis);
    }
    bool CallerWindow(uint16_t& cols, uint16_t& rows) override { return caller_ && caller_->CallerWindow(cols, rows); }
    std::string TerminalType(uint32_t waitMillis) override { return caller_ ? caller_->TerminalType(waitMillis) : ""; }
    void Finish() override {
        CloseListener();
        if (caller_) caller_->Finish();
    }

private:
    void CloseListener() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

    int listener_;
    const int port_;
    std::unique_ptr<HostLine> caller_;
};

}  // namespace

std::unique_ptr<HostLine> OpenListenLine(int port) {
    if (port < 1 || port > 65535) return LineOpenFailed("not a TCP port number from 1 to 65535");
    const std::string where = "127.0.0.1:" + std::to_string(port);
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return LineOpenFailedErrno("cannot listen on " + where, errno);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener, 1) < 0) {
        const int error = errno;
        ::close(listener);
        return LineOpenFailedErrno("cannot listen on " + where, error);
    }
    return std::make_unique<ListenLine>(listener, port);
}

}  // namespace platform
