#include "platform/host/device_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/host/line_failure.h"
#include "platform/host/modem_watch.h"
#include "platform/host/signals.h"
#include "platform/host/wait.h"

namespace platform {

namespace {

int HostOpen(const char* path, int flags) { return ::open(path, flags); }
int HostClose(int fd) { return ::close(fd); }
ssize_t HostRead(int fd, void* data, size_t n) { return ::read(fd, data, n); }
ssize_t HostWrite(int fd, const void* data, size_t n) { return ::write(fd, data, n); }
int HostGetAttr(int fd, termios* attr) { return ::tcgetattr(fd, attr); }
int HostSetAttr(int fd, const termios* attr) { return ::tcsetattr(fd, TCSANOW, attr); }
int HostGetModemBits(int fd, int* bits) { return ::ioctl(fd, TIOCMGET, bits); }
int HostSetModemBits(int fd, const int* bits) { return ::ioctl(fd, TIOCMSET, bits); }
int HostSetBreak(int fd, bool on) { return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK); }
int HostWaitModemChange(int fd, int lines) { return ::ioctl(fd, TIOCMIWAIT, lines); }

// The modem inputs, as TIOCMGET reports them.
constexpr int kModemInputBits = TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG;

struct SpeedEntry {
    uint32_t baud;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// A break reads as FF 00 00, a byte with a parity or framing error as
// FF 00 byte, a data FF as FF FF (the terminal's PARMRK marking).
enum class MarkState : uint8_t { Data, SawFF, SawFF00 };

class DeviceLine;
// The device lines open now, for RestoreDeviceLineModes.
constexpr std::size_t kMaxOpenLines = 16;
DeviceLine* g_openLines[kMaxOpenLines] = {};

// The idle wait's source for the open lines' modem inputs.
int WatchModemLines(pollfd* fds, int max, int* timeoutMillis);
bool ServeModemLines(const pollfd* fds, int count);
constexpr WaitSource kModemLinesSource = {.watch = WatchModemLines, .serve = ServeModemLines};

class DeviceLine final : public HostLine {
public:
    DeviceLine(int fd, const DeviceHostCalls* calls, const termios& saved, bool modemLines)
        : fd_(fd), calls_(calls), saved_(saved), modemLines_(modemLines) {
        calls_->getAttr(fd_, &attr_);
        for (DeviceLine*& slot : g_openLines)
            if (!slot) {
                slot = this;
                break;
            }
        if (modemLines_) {
            calls_->getModemBits(fd_, &seenBits_);
            watch_ = std::make_unique<ModemWatch>(fd_, calls_->waitModemChange);
            JoinWait(&kModemLinesSource);
        }
    }

    ~DeviceLine() override {
        watch_.reset();  // the thread is done with the descriptor before it closes
        bool modemLinesLeft = false;
        for (DeviceLine*& slot : g_openLines) {
            if (slot == this) slot = nullptr;
            if (slot && slot->modemLines_) modemLinesLeft = true;
        }
        if (!modemLinesLeft) LeaveWait(&kModemLinesSource);
        RestoreMode();
        calls_->close(fd_);
    }

    // Leave the port as we found it, except that closing must not drop DTR
    // (the BBS keeps the caller after the door).
    void RestoreMode() {
        termios back = saved_;
        back.c_cflag &= ~tcflag_t{HUPCL};
        calls_->setAttr(fd_, &back);
    }

    std::size_t Read(uint8_t* data, std::size_t n) override {
        uint8_t errors[256];
        std::size_t total = 0;
        while (total < n) {
            std::size_t chunk = n - total < sizeof errors ? n - total : sizeof errors;
            std::size_t got = ReadWithErrors(data + total, errors, chunk);
            total += got;
            if (got < chunk) break;
        }
        return total;
    }

    std::size_t ReadWithErrors(uint8_t* data, uint8_t* errors, std::size_t n) override {
        if (hungUp_ || n == 0) return 0;
        uint8_t raw[256];
        std::size_t want = n < sizeof raw ? n : sizeof raw;
        ssize_t got = calls_->read(fd_, raw, want);
        if (got == 0) {
            hungUp_ = true;
            return 0;
        }
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) hungUp_ = true;
            return 0;
        }
        std::size_t out = 0;
        for (ssize_t i = 0; i < got; ++i) Unmark(raw[i], data, errors, out);
        return out;
    }

    std::size_t Write(const uint8_t* data, std::size_t n) override {
        if (HungUp() || n == 0) return n;
        ssize_t put = calls_->write(fd_, data, n);
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        hungUp_ = true;
        return n;
    }

    ModemInputs Inputs() override {
        ModemInputs in;
        if (!modemLines_) {
            in.cts = in.dsr = true;
            in.dcd = !HungUp();
            return in;
        }
        int bits = 0;
        if (calls_->getModemBits(fd_, &bits) < 0) {
            if (errno == EIO) hungUp_ = true;  // the device is gone (unplugged)
            // The lines as last seen, but a line that has hung up has no carrier.
            ModemInputs last = lastInputs_;
            if (HungUp()) last.dcd = false;
            return last;
        }
        in.dcd = (bits & TIOCM_CAR) && !HungUp();
        in.cts = bits & TIOCM_CTS;
        in.dsr = bits & TIOCM_DSR;
        in.ri = bits & TIOCM_RNG;
        lastInputs_ = in;
        return in;
    }

    // For the idle wait: the watcher's descriptor, -1 when there is none.
    int ModemWakeFd() const { return watch_ ? watch_->WakeFd() : -1; }
    // Without a watcher the lines are looked at on a timer, until the wait
    // has ended for the line's hang-up.
    bool LooksOnATimer() const { return modemLines_ && !hangUpSeen_ && ModemWakeFd() < 0; }

    // After the idle wait's sleep: true when the modem inputs may have
    // changed, so the wait ends and the card looks at them. What the wait
    // compares is its own last look, not the card's: a change or a hang-up
    // the card took between two looks still ends the wait, once.
    bool ModemLinesChanged(const pollfd* fds, int count) {
        if (!modemLines_) return false;
        const int wakeFd = ModemWakeFd();
        for (int i = 0; wakeFd >= 0 && i < count; ++i) {
            if (fds[i].fd != wakeFd) continue;
            if (!fds[i].revents || !watch_->TakeWake()) return false;
            // The watcher ended: the driver refused its wait (the lines are
            // looked at on a timer from now on), or the device is gone.
            if (!watch_->Watching()) Look();
            return true;
        }
        // No watcher, or no room for its descriptor in this sleep: a look.
        if (hungUp_) {
            const bool news = !hangUpSeen_;
            hangUpSeen_ = true;
            return news;
        }
        return Look();
    }

    void SetOutputs(bool dtr, bool rts) override {
        if (!modemLines_) return;
        int bits = 0;
        if (calls_->getModemBits(fd_, &bits) < 0) return;
        bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
        bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
        calls_->setModemBits(fd_, &bits);
    }

    void SetFormat(const LineFormat& f) override {
        termios t = attr_;
        if (f.baud != 0) {
            speed_t speed = HostSpeedFor(f.baud);
            cfsetispeed(&t, speed);
            cfsetospeed(&t, speed);
        }
        t.c_cflag &= ~tcflag_t{CSIZE | PARENB | PARODD | CMSPAR | CSTOPB};
        switch (f.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
        }
        switch (f.parity) {
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'E': t.c_cflag |= PARENB; break;
        case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (f.stopBits == 2) t.c_cflag |= CSTOPB;
        if (t.c_cflag & PARENB) {
            t.c_iflag |= INPCK;
        } else {
            t.c_iflag &= ~tcflag_t{INPCK};
        }
        if (calls_->setAttr(fd_, &t) == 0) attr_ = t;
    }

    bool CurrentFormat(LineFormat& f) override {
        f.baud = BaudOfHostSpeed(cfgetospeed(&attr_));
        switch (attr_.c_cflag & CSIZE) {
        case CS5: f.dataBits = 5; break;
        case CS6: f.dataBits = 6; break;
        case CS7: f.dataBits = 7; break;
        default: f.dataBits = 8; break;
        }
        f.stopBits = (attr_.c_cflag & CSTOPB) ? 2 : 1;
        if (!(attr_.c_cflag & PARENB)) {
            f.parity = 'N';
        } else if (attr_.c_cflag & CMSPAR) {
            f.parity = (attr_.c_cflag & PARODD) ? 'M' : 'S';
        } else {
            f.parity = (attr_.c_cflag & PARODD) ? 'O' : 'E';
        }
        return true;
    }

    void SetBreak(bool on) override { calls_->setBreak(fd_, on); }

    bool HungUp() override { return hungUp_ || HangupSignalled(); }

    int PollFd() const override { return fd_; }
    bool CallerWindow(uint16_t& cols, uint16_t& rows) override {
        winsize size{};
        if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
        cols = size.ws_col;
        rows = size.ws_row;
        return true;
    }

    // The line lives as long as the program: its mode goes back here, at
    // every end, not with the line.
    void Finish() override { RestoreMode(); }

private:
    void Unmark(uint8_t c, uint8_t* data, uint8_t* errors, std::size_t& out) {
        switch (mark_) {
        case MarkState::Data:
            if (c == 0xFF) {
                mark_ = MarkState::SawFF;
            } else {
                data[out] = c;
                errors[out++] = 0;
            }
            break;
        case MarkState::SawFF:
            if (c == 0xFF) {
                data[out] = 0xFF;
                errors[out++] = 0;
                mark_ = MarkState::Data;
            } else if (c == 0x00) {
                mark_ = MarkState::SawFF00;
            } else {  // not a marking after all
                data[out] = 0xFF;
                errors[out++] = 0;
                mark_ = MarkState::Data;
                Unmark(c, data, errors, out);
            }
            break;
        case MarkState::SawFF00:
            data[out] = c;
            if (c == 0) {
                errors[out++] = kLineBreak;
            } else {
                errors[out++] = (attr_.c_cflag & PARENB) ? kLineParityError : kLineFramingError;
            }
            mark_ = MarkState::Data;
            break;
        }
    }

    // The wait's look at the lines: true when they changed since its last
    // look, or the device is gone.
    bool Look() {
        int bits = 0;
        if (calls_->getModemBits(fd_, &bits) < 0) {
            if (errno == EIO) hungUp_ = hangUpSeen_ = true;
            return hungUp_;
        }
        const bool changed = ((bits ^ seenBits_) & kModemInputBits) != 0;
        seenBits_ = bits;
        return changed;
    }

    int fd_;
    const DeviceHostCalls* calls_;
    termios saved_;
    termios attr_{};
    bool modemLines_;
    bool hungUp_ = false;
    ModemInputs lastInputs_{};
    int seenBits_ = 0;  // the TIOCM_* bits at the wait's last look
    bool hangUpSeen_ = false;  // the wait has ended once for the hang-up
    std::unique_ptr<ModemWatch> watch_;
    MarkState mark_ = MarkState::Data;
};

int WatchModemLines(pollfd* fds, int max, int* timeoutMillis) {
    int used = 0;
    for (const DeviceLine* line : g_openLines) {
        if (!line) continue;
        const int fd = line->ModemWakeFd();
        if (fd >= 0 && used < max) {
            fds[used++] = {fd, POLLIN, 0};
        } else if ((fd >= 0 || line->LooksOnATimer()) && *timeoutMillis > kModemLookMillis) {
            *timeoutMillis = kModemLookMillis;
        }
    }
    return used;
}

bool ServeModemLines(const pollfd* fds, int count) {
    bool changed = false;
    for (DeviceLine* line : g_openLines)
        if (line && line->ModemLinesChanged(fds, count)) changed = true;
    return changed;
}

}  // namespace

const DeviceHostCalls kHostDeviceCalls = {
    .open = HostOpen,
    .close = HostClose,
    .read = HostRead,
    .write = HostWrite,
    .getAttr = HostGetAttr,
    .setAttr = HostSetAttr,
    .getModemBits = HostGetModemBits,
    .setModemBits = HostSetModemBits,
    .setBreak = HostSetBreak,
    .waitModemChange = HostWaitModemChange,
};

speed_t HostSpeedFor(uint32_t baud) {
    // The nearest by ratio, so 23040 (divisor 5) becomes 19200, not 38400.
    if (baud == 0) return B0;
    const SpeedEntry* best = &kSpeeds[0];
    double bestRatio = 0;
    for (const SpeedEntry& e : kSpeeds) {
        double ratio = e.baud > baud ? double(e.baud) / baud : double(baud) / e.baud;
        if (best == &kSpeeds[0] || ratio < bestRatio) {
            best = &e;
            bestRatio = ratio;
        }
    }
    return best->speed;
}

uint32_t BaudOfHostSpeed(speed_t speed) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.speed == speed) return e.baud;
    }
    return 0;
}

void RestoreDeviceLineModes() {
    for (DeviceLine* line : g_openLines)
        if (line) line->RestoreMode();
}

std::unique_ptr<HostLine> OpenDeviceLine(const char* path, const DeviceHostCalls* calls) {
    int fd = calls->open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A port another program holds exclusively answers EBUSY.
        if (errno == EBUSY) return LineOpenFailed("in use by another program");
        return LineOpenFailedErrno("", errno);
    }
    termios saved{};
    if (calls->getAttr(fd, &saved) < 0) {
        calls->close(fd);
        return LineOpenFailed("not a serial port or terminal");
    }
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_cflag |= CREAD | CLOCAL;  // carrier is ours to watch, not the kernel's
    raw.c_cflag &= ~(HUPCL | CRTSCTS);
    raw.c_iflag &= ~tcflag_t{IXON | IXOFF | IXANY | IGNBRK | BRKINT | IGNPAR | INPCK};
    raw.c_iflag |= PARMRK;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    calls->setAttr(fd, &raw);
    int bits = 0;
    // A pseudo-terminal has no modem lines (ENOTTY or EINVAL).
    bool modemLines = calls->getModemBits(fd, &bits) == 0;
    return std::make_unique<DeviceLine>(fd, calls, saved, modemLines);
}

}  // namespace platform
