// The serial layer end to end: the UART driver on the virtual card, the card
// on a pseudo-terminal named by COM1, the far end read and written here.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "comm/port.h"
#include "comm/port_table.h"
#include "comm/serial_init.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "support/heap_testing.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a fresh pseudo-terminal: the test holds the master end as the caller, and COM1
// names the slave end before the port is opened. COM1 is process-wide, so TearDown removes it
// again.
class SerialPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Non-blocking, because one thread plays both ends: a read with nothing waiting or a write
        // into a full line returns -1 at once instead of stalling the loop that would relieve it.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slavePath = ptsname(master);
        // The master end stays raw too: bytes pass unchanged both ways.
        termios t{};
        // On Linux both ends of the pair share one set of modes, so raw mode set through the
        // master also governs the slave.
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        setenv("COM1", slavePath.c_str(), 1);
        platform::SetTestLine(1, nullptr);
        platform::MachineReset();
        platform::HeapReset();
        platform::ClearLineSignals();
        SerialLayerReset();
    }

    void TearDown() override {
        PortExitHandler();
        // The master is -1 when it could not be opened or when the test has already closed it to
        // hang up.
        if (master >= 0) close(master);
        platform::MachineReset();  // drops the card and its line
        unsetenv("COM1");
        platform::ClearLineSignals();
    }

    int master = -1;
    std::string slavePath;
};

// Repeatable pseudo-random bytes: the seed wraps at 32 bits and bits 16 to 23 give the byte. Seed
// 1 becomes 1103527590, and shifted right by 16 that is 16838, so the first byte is C6h.
std::string Pattern(std::size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

TEST_F(SerialPtyTest, SixtyFourKilobytesEachWayAndCarrierLossAtHangUp) {
    PortRecord* p = nullptr;
    PortOpen(p, 0, 115200, ParityNone, 8, 1, 4096, 4096, PortOptDefaults);
    ASSERT_EQ(CommError, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(PortCarrier(p));

    const std::size_t kSize = 64 * 1024;
    // Different seeds make the two streams differ, so bytes echoed back to their sender would not
    // pass for the other side's data.
    const std::string toCaller = Pattern(kSize, 1);
    const std::string fromCaller = Pattern(kSize, 2);
    std::string gotByCaller, gotByDoor;
    std::size_t queued = 0, written = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    char buf[4096];
    // Each pass moves what both directions will take. The deadline turns a stalled line into a
    // failed size check below.
    while ((gotByCaller.size() < kSize || gotByDoor.size() < kSize) && Clock::now() < deadline) {
        while (queued < kSize && PortCanWrite(p)) PortWriteChar(p, toCaller[queued++]);
        if (written < kSize) {
            ssize_t n = write(master, fromCaller.data() + written,
                              std::min<std::size_t>(512, kSize - written));
            // A write may take only part of the chunk, or fail when the line is full; only the
            // accepted bytes count, so the rest is offered again.
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) gotByCaller.append(buf, static_cast<std::size_t>(n));
        char c = 0;
        while (PortInputWaiting(p)) {
            PortReadChar(p, c);
            gotByDoor += c;
        }
        platform::IdleWait(1);
    }
    ASSERT_EQ(gotByCaller.size(), kSize);
    ASSERT_EQ(gotByDoor.size(), kSize);
    // Compared as a bool so that a mismatch does not print both 64 KB strings.
    EXPECT_TRUE(gotByCaller == toCaller) << "bytes to the caller lost or reordered";
    EXPECT_TRUE(gotByDoor == fromCaller) << "bytes from the caller lost or reordered";
    EXPECT_TRUE(PortCarrier(p));

    close(master);
    // Keeps TearDown from closing the descriptor a second time.
    master = -1;
    const auto hangupDeadline = Clock::now() + std::chrono::seconds(10);
    bool carrier = true;
    while (carrier && Clock::now() < hangupDeadline) {
        platform::IdleWait(10);
        carrier = PortCarrier(p);
    }
    EXPECT_FALSE(carrier) << "carrier still up after the far end closed";
    // Output into the dead line is dropped: the drain ends at once.
    for (int i = 0; i < 100; ++i) PortWriteChar(p, 'x');
    const auto drainStart = Clock::now();
    PortDrain(p, 100);
    EXPECT_LT(Clock::now() - drainStart, std::chrono::seconds(3));
    PortClose(p);
}

}  // namespace
