// 1 MB from PortWriteChar through the UART driver and the virtual card to a
// pseudo-terminal reader, beside a plain write() of the same bytes to the same
// kind of pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "comm/port.h"
#include "comm/serial_init.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "support/heap_testing.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"

namespace {

// Both benchmarks send the same payload into a Pty, whose own thread reads the far end and adds up
// the bytes. An iteration ends only when that count has reached the running total sent, so the
// measured time covers arrival at the reader and not just queueing. The count is never reset
// between iterations, which is why the totals compared with it keep growing too.
constexpr std::size_t kMegabyte = 1024 * 1024;

// A pseudo-terminal whose master end a thread reads and counts.
struct Pty {
    int master = -1;
    std::string slave;
    // Atomic because the reader thread adds to it while the benchmark thread polls it.
    std::atomic<std::size_t> received{0};
    std::atomic<bool> stop{false};
    std::thread reader;

    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode turns off echo and output processing, so the count matches the bytes sent one
        // for one.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        reader = std::thread([this] {
            char buf[65536];
            while (!stop.load()) {
                pollfd pfd{master, POLLIN, 0};
                // The 50 ms timeout lets the loop look at stop again even when no data comes;
                // without it the join in the destructor could wait for ever.
                if (poll(&pfd, 1, 50) <= 0) continue;
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) received += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            }
        });
        return true;
    }
    // Takes the total since Open, not the size of one iteration: after the second payload it waits
    // for 2,097,152.
    void WaitFor(std::size_t total) {
        while (received.load() < total) std::this_thread::yield();
    }
    // The order matters: the reader uses master until it is joined, so the close comes last. After
    // a failed Open there is no thread to join, and master may still be -1.
    ~Pty() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
    }
};

std::string Payload() {
    std::string s(kMegabyte, '\0');
    // Repeats A to Z: index 25 gives Z, index 26 gives A again.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

void BM_PortWriteCharToPty(benchmark::State& state) {
    Pty pty;
    if (!pty.Open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    setenv("COM1", pty.slave.c_str(), 1);
    platform::SetTestLine(1, nullptr);
    platform::MachineReset();
    platform::HeapReset();
    SerialLayerReset();
    PortRecord* p = nullptr;
    PortOpen(p, 0, 115200, ParityNone, 8, 1, 1000, 1000, PortOptDefaults);
    if (CommError != 0) {
        state.SkipWithError("port did not open");
        return;
    }
    const std::string payload = Payload();
    std::size_t total = 0;
    for (auto _ : state) {
        // As the door sends: drain when the ring is full, then queue.
        for (char c : payload) {
            if (PortOutFree(p) == 0) PortDrain(p, 100);
            PortWriteChar(p, c);
        }
        while (p->OutCount != 0) PortDrain(p, 100);
        total += payload.size();
        while (pty.received.load() < total) platform::IdleWait(1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    PortClose(p);
    platform::MachineReset();
    unsetenv("COM1");
}

void BM_PlainWriteToPty(benchmark::State& state) {
    Pty pty;
    if (!pty.Open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const std::string payload = Payload();
    std::size_t total = 0;
    for (auto _ : state) {
        std::size_t off = 0;
        while (off < payload.size()) {
            ssize_t n = write(fd, payload.data() + off, payload.size() - off);
            // A write may take only part of the payload; after 4,096 bytes the next one starts at
            // offset 4,096.
            if (n > 0) off += static_cast<std::size_t>(n);
        }
        total += payload.size();
        pty.WaitFor(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    close(fd);
}

// Wall-clock time, since the work is shared with the reader thread and the benchmark thread's CPU
// time would miss the waiting.
BENCHMARK(BM_PortWriteCharToPty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteToPty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
