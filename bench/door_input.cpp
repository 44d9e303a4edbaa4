// The door waiting for a caller's key, as a program: key_probe (a door on the
// door library, built with the tests) at its line-input prompt with the
// caller on a pseudo-terminal.
//
//   BM_IdleDoor/headless, BM_IdleDoor/display: a door waiting 10 seconds at
//     its prompt, headless and with the local screen on a second terminal.
//     Counters: cpu_percent (of one core, from /proc/PID/schedstat) and
//     wakeups_per_s (times the door was scheduled in). Targets: under 0.05%
//     and at most 2 a second.
//   BM_SignalToExit/signal:1, /signal:15: a hang-up or terminate signal to
//     the waiting door until it has ended (record written, exit code 0);
//     target: within 100 ms.
//   BM_EchoLineInput: a caller's key until its echo comes back, on the door's
//     line input and, in the same run, on a program that does a blocking read
//     and writes the byte back. Counters: the medians in microseconds and
//     their ratio (target: at most 1.2).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_door.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kProbe = std::string(PELZO_BINARY_DIR) + "/tests/key_probe";

struct Pty {
    int master = -1;
    std::string slave;
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        return true;
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    // Reads what is there within the time; the text read.
    std::string ReadFor(std::chrono::milliseconds limit) {
        std::string got;
        const auto deadline = Clock::now() + limit;
        char buf[4096];
        while (Clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    bool WaitForText(const std::string& text, std::chrono::milliseconds limit) {
        return bench::WaitForText(master, text, limit);
    }
};

// The door on the caller's line; with a sysop terminal, that is its
// standard input and output, else /dev/null (headless).
pid_t StartDoor(const bench::Bbs& bbs, const Pty& caller, const Pty* sysop) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const std::string term = sysop ? sysop->slave : "/dev/null";
    const int in = open(term.c_str(), O_RDWR), out = open(term.c_str(), O_RDWR);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (sysop) setsid();
    setenv("SYSTEM", bbs.dir.c_str(), 1);
    setenv("COM1", caller.slave.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    if (chdir(bbs.dir.c_str()) != 0) _exit(126);
    execl(kProbe.c_str(), kProbe.c_str(), "1", (bbs.dir / "out").c_str(), "lines", static_cast<char*>(nullptr));
    _exit(127);
}

void StopChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Processor time (ns) and the number of times the process was scheduled in.
bool SchedStat(pid_t pid, uint64_t* cpuNs, uint64_t* slices) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t wait = 0;
    return static_cast<bool>(f >> *cpuNs >> wait >> *slices);
}

void BM_IdleDoor(benchmark::State& state) {
    const bool display = state.range(0) != 0;
    if (access(kProbe.c_str(), X_OK) != 0) {
        state.SkipWithError("key_probe is not built (build the tests too)");
        return;
    }
    for (auto _ : state) {
        bench::Bbs bbs("input", true);
        Pty caller, sysop;
        if (!caller.Open() || (display && !sysop.Open())) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        // The sysop's terminal is read all the time, as a terminal would.
        std::atomic<bool> stop{false};
        std::thread screen;
        if (display) {
            screen = std::thread([&] {
                while (!stop) sysop.ReadFor(100ms);
            });
        }
        const pid_t pid = StartDoor(bbs, caller, display ? &sysop : nullptr);
        if (!caller.WaitForText("Your answer: ", 10000ms)) {
            stop = true;
            if (screen.joinable()) screen.join();
            StopChild(pid);
            state.SkipWithError("the door never prompted");
            return;
        }
        std::this_thread::sleep_for(1s);  // settled at the prompt
        uint64_t cpu0 = 0, n0 = 0, cpu1 = 0, n1 = 0;
        SchedStat(pid, &cpu0, &n0);
        const auto t0 = Clock::now();
        caller.ReadFor(10000ms);  // what the door sends meanwhile (nothing)
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        SchedStat(pid, &cpu1, &n1);
        stop = true;
        if (screen.joinable()) screen.join();
        StopChild(pid);
        state.counters["cpu_percent"] = 100.0 * static_cast<double>(cpu1 - cpu0) / 1e9 / seconds;
        state.counters["wakeups_per_s"] = static_cast<double>(n1 - n0) / seconds;
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_IdleDoor)->Arg(0)->Arg(1)->ArgName("display")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The reference: a blocking read of one byte and its write back.
pid_t StartEchoProgram(const Pty& line) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(line.slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) _exit(126);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    char c;
    while (read(fd, &c, 1) == 1)
        if (write(fd, &c, 1) != 1) break;
    _exit(0);
}

// One key typed, the time until the first byte of its echo is back (us).
double RoundTrip(const Pty& line, char key) {
    char drain[256];
    while (read(line.master, drain, sizeof drain) > 0) {
    }
    const auto t0 = Clock::now();
    if (write(line.master, &key, 1) != 1) return -1;
    pollfd p{line.master, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return -1;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    // The rest of the echo (a backspace is three bytes and more).
    std::this_thread::sleep_for(2ms);
    while (read(line.master, drain, sizeof drain) > 0) {
    }
    return us;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_EchoLineInput(benchmark::State& state) {
    if (access(kProbe.c_str(), X_OK) != 0) {
        state.SkipWithError("key_probe is not built (build the tests too)");
        return;
    }
    constexpr int kKeys = 400;
    for (auto _ : state) {
        bench::Bbs bbs("input", true);
        Pty doorLine, echoLine;
        if (!doorLine.Open() || !echoLine.Open()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        const pid_t door = StartDoor(bbs, doorLine, nullptr);
        const pid_t echo = StartEchoProgram(echoLine);
        if (!doorLine.WaitForText("Your answer: ", 10000ms)) {
            StopChild(door);
            StopChild(echo);
            state.SkipWithError("the door never prompted");
            return;
        }
        fcntl(doorLine.master, F_SETFL, O_NONBLOCK);
        fcntl(echoLine.master, F_SETFL, O_NONBLOCK);
        std::this_thread::sleep_for(200ms);
        std::vector<double> doorUs, echoUs, doorKeyUs, doorBsUs;
        uint64_t doorCpu0 = 0, doorCpu1 = 0, slices = 0;
        SchedStat(door, &doorCpu0, &slices);
        uint64_t echoCpu0 = 0, echoCpu1 = 0;
        SchedStat(echo, &echoCpu0, &slices);
        // Turn about, so both see the same machine: each key after the same
        // pause (the door sleeps in its idle wait, as between a caller's
        // keys), and which program goes first alternates, since the first
        // round trip after a pause also pays for waking this process. The
        // door's line never fills (a key, then a backspace).
        for (int i = 0; i < kKeys; ++i) {
            const char key = (i % 4 < 2) ? 'a' : '\b';
            const bool doorFirst = i % 2 == 0;
            double d = -1, e = -1;
            for (int turn = 0; turn < 2; ++turn) {
                std::this_thread::sleep_for(3ms);
                if ((turn == 0) == doorFirst) d = RoundTrip(doorLine, key);
                else e = RoundTrip(echoLine, key);
            }
            if (d >= 0) doorUs.push_back(d);
            if (d >= 0) (key == 'a' ? doorKeyUs : doorBsUs).push_back(d);
            if (e >= 0) echoUs.push_back(e);
        }
        SchedStat(door, &doorCpu1, &slices);
        SchedStat(echo, &echoCpu1, &slices);
        state.counters["reference_cpu_us_per_key"] = static_cast<double>(echoCpu1 - echoCpu0) / 1e3 / kKeys;
        StopChild(door);
        StopChild(echo);
        state.counters["door_cpu_us_per_key"] = static_cast<double>(doorCpu1 - doorCpu0) / 1e3 / kKeys;
        const double door50 = Median(doorUs), echo50 = Median(echoUs);
        state.counters["door_median_us"] = door50;
        state.counters["reference_median_us"] = echo50;
        state.counters["ratio"] = echo50 > 0 ? door50 / echo50 : 0;
        state.counters["door_echoes"] = static_cast<double>(doorUs.size());
        state.counters["door_key_median_us"] = Median(doorKeyUs);
        state.counters["door_backspace_median_us"] = Median(doorBsUs);
        state.SetIterationTime(door50 / 1e6);
    }
}
BENCHMARK(BM_EchoLineInput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A hang-up or terminate signal to a door waiting at its prompt: the time
// until the door has written the record back and ended (target: 100 ms).
void BM_SignalToExit(benchmark::State& state) {
    const int signal = static_cast<int>(state.range(0));
    if (access(kProbe.c_str(), X_OK) != 0) {
        state.SkipWithError("key_probe is not built (build the tests too)");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        bench::Bbs bbs("input", true);
        Pty caller;
        if (!caller.Open()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        const pid_t pid = StartDoor(bbs, caller, nullptr);
        if (!caller.WaitForText("Your answer: ", 10000ms)) {
            StopChild(pid);
            state.SkipWithError("the door never prompted");
            return;
        }
        std::this_thread::sleep_for(300ms);  // asleep in the idle wait
        const auto t0 = Clock::now();
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1e3);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the door did not end with exit code 0");
    }
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_SignalToExit)->Arg(SIGHUP)->Arg(SIGTERM)->ArgName("signal")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
