/*
 * Runs a pseudo-terminal whose master side is drained by a background thread, so a program writing
 * to the slave does not stall on a full buffer. TestPtyOpen sets up the pair and starts the
 * thread; TestPtyClose stops it. The kept output and its count are shared with the reader under a
 * lock.
 */
#include "support/test_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/screen/console.h"

namespace platform {
namespace {

constexpr std::size_t kKeepBytes = 1 << 20;

struct TestPty {
    int master = -1;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::string output;
    uint64_t total = 0;
};

// One terminal at a time. Close it before the process exits: destroying a thread that is still
// joinable ends the program.
TestPty g;

void ReadLoop() {
    char buf[16384];
    while (!g.stop.load()) {
        pollfd p{g.master, POLLIN, 0};
        // The 20 ms limit lets the loop notice stop even when nothing arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(g.master, buf, sizeof buf);
        if (n <= 0) {
            // With the slave side closed, poll returns at once, so this pause keeps the loop from
            // spinning.
            if (p.revents & (POLLHUP | POLLERR)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::lock_guard<std::mutex> hold(g.lock);
        g.total += static_cast<uint64_t>(n);
        g.output.append(buf, static_cast<std::size_t>(n));
        // Cut back to the latest 1 MiB only once past 2 MiB, so the costly erase is rare; total
        // still counts every byte read.
        if (g.output.size() > 2 * kKeepBytes) g.output.erase(0, g.output.size() - kKeepBytes);
    }
}

}  // namespace

bool TestPtyOpen(std::string* slavePath) {
    if (g.master >= 0) return false;
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return false;
    }
    char name[128];
    if (ptsname_r(m, name, sizeof name) != 0) {
        close(m);
        return false;
    }
    winsize ws{};
    ws.ws_row = kScreenRows;
    ws.ws_col = kScreenCols;
    ioctl(m, TIOCSWINSZ, &ws);
    // The state is reset before the thread starts, so it needs no lock here.
    g.master = m;
    g.stop = false;
    g.output.clear();
    g.total = 0;
    g.reader = std::thread(ReadLoop);
    if (slavePath) *slavePath = name;
    return true;
}

void TestPtyClose() {
    if (g.master < 0) return;
    g.stop = true;
    // Joined before the close, so the reader never uses a closed descriptor.
    g.reader.join();
    close(g.master);
    g.master = -1;
}

std::string TestPtyOutput() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.output;
}

uint64_t TestPtyBytesSent() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.total;
}

void TestPtyForgetOutput() {
    std::lock_guard<std::mutex> hold(g.lock);
    g.output.clear();
}

void TestPtyType(const std::string& bytes) {
    if (g.master < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the loop sends the rest and gives up on an
        // error.
        ssize_t n = write(g.master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace platform
