// A real serial device behind the card, with the host calls replaced: the
// card's divisor and line control become the device's termios, MCR's DTR and
// RTS its modem outputs, its modem inputs the MSR, LCR's break a host break.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "hw/uart_16550.h"
#include "platform/host/device_line.h"
#include "platform/host/host_line.h"
#include "platform/host/wait.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "support/case_name.h"
#include "platform/pump/port_line.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"

namespace {

using namespace uart;

constexpr int kFd = 42;

struct FakeDevice {
    int fd = kFd;
    bool opens = true;
    int openFlags = 0;
    bool hasModemLines = true;
    bool refusesModemWait = false;  // a driver without TIOCMIWAIT
    termios attr{};
    int attrSets = 0;
    int modemBits = TIOCM_DTR | TIOCM_RTS | TIOCM_CAR | TIOCM_CTS | TIOCM_DSR;
    std::deque<std::string> reads;  // one read call's bytes each
    int readErrno = 0;              // returned once the reads run out (0: EAGAIN)
    std::string written;
    std::string breaks;             // "1" on, "0" off, in order
    bool closed = false;
};
FakeDevice g_dev;

// The modem's side, from another thread: the carrier dropped (or the device
// was unplugged), and a byte on the change pipe for the driver's wait to
// return on.
std::atomic<bool> g_carrierDropped{false};
std::atomic<bool> g_unplugged{false};
std::atomic<int> g_modemWaits{0};  // calls of the driver's wait so far
int g_modemChange[2] = {-1, -1};

int FakeOpen(const char*, int flags) {
    g_dev.openFlags = flags;
    if (!g_dev.opens) {
        errno = ENOENT;
        return -1;
    }
    return g_dev.fd;
}
int FakeClose(int) {
    g_dev.closed = true;
    return 0;
}
ssize_t FakeRead(int, void* data, size_t n) {
    if (g_dev.reads.empty()) {
        errno = g_dev.readErrno ? g_dev.readErrno : EAGAIN;
        return -1;
    }
    std::string chunk = g_dev.reads.front();
    g_dev.reads.pop_front();
    if (chunk.size() > n) {
        g_dev.reads.push_front(chunk.substr(n));
        chunk.resize(n);
    }
    std::memcpy(data, chunk.data(), chunk.size());
    return static_cast<ssize_t>(chunk.size());
}
ssize_t FakeWrite(int, const void* data, size_t n) {
    g_dev.written.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}
int FakeGetAttr(int, termios* t) {
    *t = g_dev.attr;
    return 0;
}
int FakeSetAttr(int, const termios* t) {
    g_dev.attr = *t;
    ++g_dev.attrSets;
    return 0;
}
int FakeGetModem(int, int* bits) {
    if (g_unplugged) {
        errno = EIO;
        return -1;
    }
    if (!g_dev.hasModemLines) {
        errno = ENOTTY;
        return -1;
    }
    *bits = g_dev.modemBits;
    if (g_carrierDropped) *bits &= ~TIOCM_CAR;
    return 0;
}
int FakeSetModem(int, const int* bits) {
    g_dev.modemBits = *bits;
    return 0;
}
int FakeBreak(int, bool on) {
    g_dev.breaks += on ? '1' : '0';
    return 0;
}
// On the watcher thread: blocks as TIOCMIWAIT does, and like it returns
// EINTR when a signal breaks the wait.
int FakeWaitModemChange(int, int lines) {
    ++g_modemWaits;
    if (g_dev.refusesModemWait || !(lines & TIOCM_CD)) {  // a watch must ask for the carrier
        errno = ENOTTY;
        return -1;
    }
    pollfd change{g_modemChange[0], POLLIN, 0};
    if (poll(&change, 1, -1) < 0) return -1;
    char byte;
    if (read(g_modemChange[0], &byte, 1) != 1) return -1;
    if (g_unplugged) {
        errno = EIO;
        return -1;
    }
    return 0;
}

const platform::DeviceHostCalls kFakeCalls = {
    .open = FakeOpen,
    .close = FakeClose,
    .read = FakeRead,
    .write = FakeWrite,
    .getAttr = FakeGetAttr,
    .setAttr = FakeSetAttr,
    .getModemBits = FakeGetModem,
    .setModemBits = FakeSetModem,
    .setBreak = FakeBreak,
    .waitModemChange = FakeWaitModemChange,
};

constexpr uint16_t kCom1 = 0x3F8;

class DeviceLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        g_dev = FakeDevice{};
        g_carrierDropped = false;
        g_unplugged = false;
        g_modemWaits = 0;
        ASSERT_EQ(pipe(g_modemChange), 0);
        g_dev.attr.c_cflag = CS8 | CREAD | HUPCL;
        g_dev.attr.c_lflag = ICANON | ECHO;
        cfsetospeed(&g_dev.attr, B2400);
        cfsetispeed(&g_dev.attr, B2400);
    }
    void TearDown() override {
        platform::MachineReset();
        close(g_modemChange[0]);
        close(g_modemChange[1]);
    }

    // The device as COM1's line, reached through the card's registers.
    void AttachToCard() {
        auto line = platform::OpenDeviceLine("/dev/ttyFAKE", &kFakeCalls);
        ASSERT_NE(line, nullptr);
        platform::SetTestLine(1, std::move(line));
    }
    uint8_t In(uint16_t reg) { return platform::CardIn(kCom1, reg); }
    void Out(uint16_t reg, uint8_t v) { platform::CardOut(kCom1, reg, v); }
};

TEST_F(DeviceLineTest, OpensRawAndKeepsDtrAtClose) {
    {
        auto line = platform::OpenDeviceLine("/dev/ttyFAKE", &kFakeCalls);
        ASSERT_NE(line, nullptr);
        // A child program is told the device's name and opens it itself: one
        // that inherited the door's descriptor (a program a batch file left
        // running) would hold the port open after the door has ended.
        EXPECT_NE(g_dev.openFlags & O_CLOEXEC, 0);
        EXPECT_EQ(g_dev.attr.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(g_dev.attr.c_cflag & CLOCAL, 0u) << "carrier is watched by the door, not the kernel";
        EXPECT_EQ(g_dev.attr.c_cflag & HUPCL, 0u) << "closing must not hang the modem up";
        EXPECT_EQ(g_dev.attr.c_cflag & CRTSCTS, 0u);
    }
    EXPECT_TRUE(g_dev.closed);
    EXPECT_NE(g_dev.attr.c_lflag & ICANON, 0u) << "the old settings back";
    EXPECT_EQ(g_dev.attr.c_cflag & HUPCL, 0u);
}

TEST_F(DeviceLineTest, UnopenableDeviceGivesNoLine) {
    g_dev.opens = false;
    EXPECT_EQ(platform::OpenDeviceLine("/dev/ttyFAKE", &kFakeCalls), nullptr);
}

struct FormatCase {
    const char* name;
    uint8_t lcr;
    uint16_t divisor;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityBits;  // of PARENB PARODD CMSPAR
    bool twoStops;
};

class DeviceFormatTest : public DeviceLineTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DeviceFormatTest, DivisorAndLineControlBecomeTheDeviceFormat) {
    const FormatCase& c = GetParam();
    AttachToCard();
    Out(LCR, LCR_DLAB);
    Out(DLL, static_cast<uint8_t>(c.divisor & 0xFF));
    Out(DLM, static_cast<uint8_t>(c.divisor >> 8));
    Out(LCR, c.lcr);
    EXPECT_EQ(cfgetospeed(&g_dev.attr), c.speed);
    EXPECT_EQ(cfgetispeed(&g_dev.attr), c.speed);
    EXPECT_EQ(g_dev.attr.c_cflag & CSIZE, c.size);
    EXPECT_EQ(g_dev.attr.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
    EXPECT_EQ((g_dev.attr.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((g_dev.attr.c_iflag & INPCK) != 0, c.parityBits != 0) << "parity checked when used";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeviceFormatTest,
    ::testing::Values(FormatCase{"Eight9600None", LCR_WLEN8, 12, B9600, CS8, 0, false},
                      FormatCase{"Seven2400Even", LCR_WLEN7 | LCR_PARITY | LCR_EPAR, 48, B2400, CS7, PARENB, false},
                      FormatCase{"Seven115200Odd", LCR_WLEN7 | LCR_PARITY, 1, B115200, CS7, PARENB | PARODD, false},
                      FormatCase{"Eight110TwoStops", LCR_WLEN8 | LCR_STOP, 1047, B110, CS8, 0, true},
                      FormatCase{"Five38400None", LCR_WLEN5, 3, B38400, CS5, 0, false},
                      FormatCase{"Six57600Mark", LCR_WLEN6 | LCR_PARITY | LCR_SPAR, 2, B57600, CS6,
                                 PARENB | CMSPAR | PARODD, false},
                      FormatCase{"Eight19200Space", LCR_WLEN8 | LCR_PARITY | LCR_SPAR | LCR_EPAR, 5, B19200, CS8,
                                 PARENB | CMSPAR, false}),  // 23040 is nearest 19200
    support::CaseName());

TEST_F(DeviceLineTest, CardStartsAtTheDeviceSpeedAndLeavesItAlone) {
    AttachToCard();
    Out(LCR, In(LCR) | LCR_DLAB);
    EXPECT_EQ(In(DLL), 48) << "2400 bit/s";
    Out(LCR, static_cast<uint8_t>(In(LCR) & ~LCR_DLAB));
    int sets = g_dev.attrSets;
    platform::MachinePoll();
    EXPECT_EQ(g_dev.attrSets, sets) << "reading the format back changes nothing";
    EXPECT_EQ(cfgetospeed(&g_dev.attr), B2400);
}

TEST_F(DeviceLineTest, DtrAndRtsFollowMcr) {
    AttachToCard();
    Out(MCR, MCR_OUT2);
    EXPECT_EQ(g_dev.modemBits & (TIOCM_DTR | TIOCM_RTS), 0) << "dropping DTR hangs a modem up";
    Out(MCR, MCR_DTR | MCR_OUT2);
    EXPECT_EQ(g_dev.modemBits & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
    Out(MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_EQ(g_dev.modemBits & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
}

TEST_F(DeviceLineTest, ModemInputsRaiseTheModemStatusInterrupt) {
    AttachToCard();
    In(MSR);
    Out(IER, IER_MSI);
    EXPECT_EQ(In(IIR) & IIR_NO_INT, IIR_NO_INT);
    struct {
        int bitsOff;
        uint8_t delta;
    } steps[] = {{TIOCM_CTS, MSR_DCTS}, {TIOCM_DSR, MSR_DDSR}, {TIOCM_CAR, MSR_DDCD}};
    for (auto s : steps) {
        g_dev.modemBits &= ~s.bitsOff;
        // The card looks at the device's lines about once a millisecond; a
        // count of reads is no measure of that once reads are cheap.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while ((In(IIR) & IIR_NO_INT) && std::chrono::steady_clock::now() < giveUp) {
        }
        EXPECT_EQ(In(IIR) & (IIR_ID_MASK | IIR_NO_INT), IIR_MSI);
        EXPECT_EQ(In(MSR) & MSR_ANY_DELTA, s.delta);
    }
    EXPECT_EQ(In(MSR) & (MSR_CTS | MSR_DSR | MSR_DCD), 0);
}

TEST_F(DeviceLineTest, LcrBreakBecomesAHostBreak) {
    AttachToCard();
    Out(LCR, LCR_WLEN8 | LCR_SBC);
    Out(LCR, LCR_WLEN8);
    EXPECT_EQ(g_dev.breaks, "10");
}

TEST_F(DeviceLineTest, PseudoTerminalWithoutModemLinesKeepsCtsDsrAndCarrierUntilHangUp) {
    g_dev.hasModemLines = false;
    auto line = platform::OpenDeviceLine("/dev/pts/fake", &kFakeCalls);
    ASSERT_NE(line, nullptr);
    platform::ModemInputs in = line->Inputs();
    EXPECT_TRUE(in.cts && in.dsr && in.dcd);
    line->SetOutputs(false, false);  // nothing to do, nothing breaks
    uint8_t buf[8];
    EXPECT_EQ(line->Read(buf, sizeof buf), 0u);
    EXPECT_FALSE(line->HungUp());
    g_dev.readErrno = EIO;  // the master side closed
    EXPECT_EQ(line->Read(buf, sizeof buf), 0u);
    EXPECT_TRUE(line->HungUp());
    in = line->Inputs();
    EXPECT_FALSE(in.dcd);
    EXPECT_TRUE(in.cts && in.dsr);
    EXPECT_EQ(line->Write(reinterpret_cast<const uint8_t*>("xyz"), 3), 3u) << "dropped, not refused";
    EXPECT_EQ(g_dev.written, "");
}

struct MarkCase {
    const char* name;
    std::deque<std::string> reads;
    std::string data;
    std::vector<uint8_t> errors;
};

class DeviceMarkTest : public DeviceLineTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(DeviceMarkTest, MarkedBytesBecomeReceiverErrors) {
    const MarkCase& c = GetParam();
    g_dev.reads = c.reads;
    auto line = platform::OpenDeviceLine("/dev/ttyFAKE", &kFakeCalls);
    ASSERT_NE(line, nullptr);
    std::string data;
    std::vector<uint8_t> errors;
    uint8_t buf[16], err[16];
    for (int i = 0; i < 10; ++i) {
        std::size_t got = line->ReadWithErrors(buf, err, sizeof buf);
        data.append(reinterpret_cast<char*>(buf), got);
        errors.insert(errors.end(), err, err + got);
    }
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, DeviceMarkTest,
    ::testing::Values(
        MarkCase{"Plain", {"ab"}, "ab", {0, 0}},
        MarkCase{"DataFF", {"a\xFF\xFF" "b"}, "a\xFF" "b", {0, 0, 0}},
        MarkCase{"Break", {std::string("\xFF\0\0", 3)}, std::string(1, '\0'), {platform::kLineBreak}},
        MarkCase{"FramingError", {std::string("\xFF\0Q", 3)}, "Q", {platform::kLineFramingError}},
        MarkCase{"SplitAcrossReads", {"\xFF", std::string("\0", 1), "Z", "\xFF", "\xFF"}, "Z\xFF",
                 {platform::kLineFramingError, 0}}),
    support::CaseName());

// ---- modem-line changes while the door sleeps --------------------------------

std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The count to come back to: a thread is started and joined first, so the
// helper thread a sanitizer starts with the first one is counted already.
std::size_t ThreadsBefore() {
    std::thread([] {}).join();
    return ThreadCount();
}

// What the wait's sources make of a sleep asked for a second.
struct SourcesSleep {
    int descriptors;
    int timeoutMillis;
};
SourcesSleep SleepOfASecond() {
    pollfd fds[platform::kMaxWaitFds];
    SourcesSleep sleep{0, 1000};
    platform::WaitSlots slots;
    sleep.descriptors = platform::WaitSourcesWatch(fds, platform::kMaxWaitFds, &sleep.timeoutMillis, &slots);
    return sleep;
}

// Until the watcher has settled: in the driver's wait, or ended by its
// refusal and that taken by an idle wait.
void SettleWatch() {
    if (!g_dev.hasModemLines) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (g_modemWaits > 0 && (!g_dev.refusesModemWait || SleepOfASecond().timeoutMillis == platform::kModemLookMillis)) return;
        platform::IdleWait(10);
    }
}

struct WatchCase {
    const char* name;
    bool modemLines;
    bool refusesModemWait;
    int threadsWhileOpen;  // beside the test's own
    int descriptors;       // the idle wait polls for the line's modem inputs
    int timeoutMillis;     // of a sleep asked for a second
};

class ModemWatchTest : public DeviceLineTest, public ::testing::WithParamInterface<WatchCase> {
protected:
    void SetUp() override {
        DeviceLineTest::SetUp();
        g_dev.hasModemLines = GetParam().modemLines;
        g_dev.refusesModemWait = GetParam().refusesModemWait;
        // A real descriptor with nothing to read, so the idle wait sleeps.
        ASSERT_EQ(pipe(quiet_), 0);
        g_dev.fd = quiet_[0];
        others_ = SleepOfASecond().descriptors;  // the signal pipe's, when it is made
    }
    void TearDown() override {
        DeviceLineTest::TearDown();
        close(quiet_[0]);
        close(quiet_[1]);
    }
    void ExpectSleepOn(int descriptors, int timeoutMillis) {
        const SourcesSleep sleep = SleepOfASecond();
        EXPECT_EQ(sleep.descriptors - others_, descriptors);
        EXPECT_EQ(sleep.timeoutMillis, timeoutMillis);
    }
    int quiet_[2] = {-1, -1};
    int others_ = 0;
};

TEST_P(ModemWatchTest, TheLineIsWatchedWhileOpenAndLeavesNothingBehind) {
    const WatchCase& c = GetParam();
    const std::size_t before = ThreadsBefore();
    {
        auto line = platform::OpenDeviceLine("/dev/ttyFAKE", &kFakeCalls);
        ASSERT_NE(line, nullptr);
        SettleWatch();
        EXPECT_EQ(ThreadCount(), before + static_cast<std::size_t>(c.threadsWhileOpen));
        ExpectSleepOn(c.descriptors, c.timeoutMillis);
    }
    EXPECT_EQ(ThreadCount(), before) << "the watcher ends with the line";
    ExpectSleepOn(0, 1000);
}

constexpr WatchCase kDriverWaits{"DriverWaitsForAChange", true, false, 1, 1, 1000};
constexpr WatchCase kDriverRefuses{"DriverRefusesTheWait", true, true, 0, 0, platform::kModemLookMillis};
constexpr WatchCase kNoModemLines{"NoModemLines", false, false, 0, 0, 1000};

INSTANTIATE_TEST_SUITE_P(Lines, ModemWatchTest, ::testing::Values(kDriverWaits, kDriverRefuses, kNoModemLines),
                         support::CaseName());

// A line without modem lines hangs up instead (a read error or POLLHUP).

class CarrierDropTest : public ModemWatchTest {
protected:
    // An idle wait of two seconds while, a moment into it, the modem's side
    // changes; true when the wait ended well before a second.
    bool WaitEndsSoonAfter(std::atomic<bool>* change) {
        AttachToCard();
        In(MSR);  // no change pending
        SettleWatch();
        std::thread modem([change] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            *change = true;
            EXPECT_EQ(write(g_modemChange[1], "c", 1), 1);
        });
        const auto start = std::chrono::steady_clock::now();
        platform::IdleWait(2000);
        const auto waited = std::chrono::steady_clock::now() - start;
        modem.join();
        return waited < std::chrono::milliseconds(1000);
    }
    // The same when the card looks at the lines after the change and before
    // the wait.
    bool WaitEndsAfterTheCardTook(std::atomic<bool>* change) {
        AttachToCard();
        In(MSR);
        SettleWatch();
        *change = true;
        // Until the card has looked at the lines itself and shows the drop.
        const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while ((In(MSR) & MSR_DCD) && std::chrono::steady_clock::now() < shown) {
        }
        EXPECT_EQ(In(MSR) & MSR_DCD, 0);
        EXPECT_EQ(write(g_modemChange[1], "c", 1), 1);
        const auto start = std::chrono::steady_clock::now();
        platform::IdleWait(2000);
        return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000);
    }
};

TEST_P(CarrierDropTest, AnIdleWaitEndsSoonAfterTheCarrierDrops) {
    EXPECT_TRUE(WaitEndsSoonAfter(&g_carrierDropped)) << "slept on past the carrier drop";
    const uint8_t msr = In(MSR);
    EXPECT_EQ(msr & MSR_DCD, 0);
    EXPECT_NE(msr & MSR_DDCD, 0);
}

// The card took the change at a look of its own between two of the wait's:
// the wait still ends for it.
TEST_P(CarrierDropTest, ACarrierDropTheCardTookFirstStillEndsTheWait) {
    EXPECT_TRUE(WaitEndsAfterTheCardTook(&g_carrierDropped));
}
TEST_P(CarrierDropTest, AnUnpluggingTheCardTookFirstStillEndsTheWait) {
    EXPECT_TRUE(WaitEndsAfterTheCardTook(&g_unplugged));
}

TEST_P(CarrierDropTest, AnUnpluggedDeviceIsAHangUp) {
    EXPECT_TRUE(WaitEndsSoonAfter(&g_unplugged)) << "slept on past the unplugging";
    EXPECT_EQ(In(MSR) & MSR_DCD, 0);
    // Gone for good: a later sleep is not cut short by the lines it has no more.
    const auto start = std::chrono::steady_clock::now();
    platform::IdleWait(2 * platform::kModemLookMillis);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * platform::kModemLookMillis));
}

INSTANTIATE_TEST_SUITE_P(Lines, CarrierDropTest, ::testing::Values(kDriverWaits, kDriverRefuses),
                         support::CaseName());

TEST_F(DeviceLineTest, ALineClosedAsSoonAsItOpensLeavesNoWatcher) {
    // The stop can come before the thread has entered the driver's wait.
    const std::size_t before = ThreadsBefore();
    for (int i = 0; i < 50; ++i) {
        auto line = platform::OpenDeviceLine("/dev/ttyFAKE", &kFakeCalls);
        ASSERT_NE(line, nullptr);
    }
    EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
