// The built door as a BBS runs it, with a caller on a pseudo-terminal:
//  - a 2 MB ANSI screen file shown by a logon script ("@TYPE:"), the caller
//    answering every More prompt at once (and once more answering "ns" at
//    the first prompt), in MB/s of the file, beside a
//    plain write() of the file's bytes to the same kind of terminal, in the
//    same run;
//  - the same file to a telnet caller on listen:PORT, both ways;
//  - the start-up: from exec to the banner's last byte on the line, beside
//    the exec of a trivial program (/bin/true) to its end; and the door's
//    writes from exec to the Ask prompt of a new caller (counted by strace,
//    when it is installed).
// The caller's end is read by this program all the time, so the figures are
// what the door manages.
#include <benchmark/benchmark.h>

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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_door.h"
#include "door/session/drop_files.h"
#include "support/free_port.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Pty;

constexpr std::size_t kFileBytes = 2u << 20;
const std::string kMore = "More";
const std::string kBannerEnd = "System/X \x1b[0m\x1b[37m)-\r\n";

std::string DoorProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "pelzolog").string();
}

// ANSI art lines: colour changes and 70 visible characters each.
std::string MakeScreenFile(std::size_t bytes) {
    static const char* const kSgr[] = {"\x1b[1;34m", "\x1b[0;36m", "\x1b[1;33m", "\x1b[0;37m", "\x1b[1;31m"};
    std::string file = "BEGIN-OF-SCREEN\r\n";
    unsigned n = 0;
    while (file.size() < bytes) {
        std::string line = kSgr[n % 5];
        for (unsigned i = 0; i < 7; ++i) {
            line += kSgr[(n + i) % 5];
            line += std::string(10, static_cast<char>('A' + (n + i) % 26));
        }
        file += line + "\x1b[0m\r\n";
        ++n;
    }
    return file + "END-OF-SCREEN\r\n";
}

class Bbs {
public:
    // storedCaller: the caller has a stored style (Normal: the script plays
    // without a question); else a new caller gets the Ask prompt.
    explicit Bbs(bool storedCaller = true, std::size_t fileBytes = kFileBytes) {
        dir_ = fs::temp_directory_path() / ("pelzo_bench_modes_" + std::string(storedCaller ? "" : "new_") +
                                            std::to_string(fileBytes) + "_" + std::to_string(getpid()));
        fs::create_directories(dir_ / "text");
        NodeConfigRecord config;
        config.SetDropDir(dir_.string());
        config.SetCaptureDir(dir_.string());
        config.SetComPort(1);
        config.SetTextDirs(0, (dir_ / "text").string());
        DoorInfoRecord info;
        info.SetUserName("Bench Caller");
        info.SetSecondsLeft(3600);
        info.SetScreenLines(24);
        info.SetStatusLineOn(true);
        info.SetTerminalType("ANS");
        info.SetConnectSpeed(38400);
        WriteNodeConfig((dir_ / "CONFIG.1").string(), config);
        WriteDoorInfo((dir_ / "SXDOOR.1").string(), info);
        std::string pref(32, '\0');
        pref[0] = 12;
        pref.replace(1, 12, "Bench Caller");
        pref[31] = 1;  // Normal: the script plays without a question
        if (storedCaller) Write("PelzoLog.Dat", pref);
        Write("PelzoLog.Cnf", "NORMAL.SCR\r\nNORMAL.SCR\r\nNORMAL.SCR\r\n");
        Write("NORMAL.SCR", "@TYPE:BIG.ANS@\r\n");
        screen_ = MakeScreenFile(fileBytes);
        Write("text/BIG.ANS", screen_);
    }
    ~Bbs() { fs::remove_all(dir_); }
    const std::string& Screen() const { return screen_; }
    const fs::path& Dir() const { return dir_; }

private:
    void Write(const std::string& rel, const std::string& bytes) {
        std::ofstream(dir_ / rel, std::ios::binary) << bytes;
    }
    fs::path dir_;
    std::string screen_;
};

Bbs& TheBbs() {
    static Bbs bbs;
    return bbs;
}

Bbs& NewCallersBbs() {
    static Bbs bbs(false);
    return bbs;
}

// The door on a BBS with COM1 set as given; with tracer, run under it.
pid_t StartDoorOn(const Bbs& bbs, const std::string& com1, const std::vector<std::string>& tracer = {}) {
    const std::string program = DoorProgram(), dir = bbs.Dir().string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string system = "SYSTEM=" + dir, com = "COM1=" + com1;
        std::vector<char*> argv;
        for (const std::string& t : tracer) argv.push_back(const_cast<char*>(t.c_str()));
        argv.push_back(const_cast<char*>(program.c_str()));
        argv.push_back(const_cast<char*>("1"));
        argv.push_back(const_cast<char*>("0"));
        argv.push_back(nullptr);
        char* const envp[] = {const_cast<char*>(system.c_str()), const_cast<char*>(com.c_str()),
                              const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    return pid;
}

pid_t StartDoor(const Pty& pty) { return StartDoorOn(TheBbs(), pty.slave); }

// A telnet caller of listen:PORT: connects once the door listens.
struct TelnetCaller {
    int fd = -1;
    bool Dial(int port) {
        for (int i = 0; i < 500; ++i) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(fd);
            fd = -1;
            usleep(5000);
        }
        return false;
    }
    ~TelnetCaller() {
        if (fd >= 0) close(fd);
    }
    std::string Read(int millis) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, millis) <= 0) return {};
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
};

// Reads the screen file off a caller's line, answering every More prompt at
// once; the time from its first line to its last. False when it never ended.
int FdOf(const Pty& pty) { return pty.master; }
int FdOf(const TelnetCaller& caller) { return caller.fd; }

template <typename Line>
bool ShowTheFile(Line& line, bool nonStop, Clock::duration* took, int* prompts) {
    std::string tail;  // the last bytes, so a word split over reads is found
    Clock::time_point start{};
    bool begun = false;
    *prompts = 0;
    for (;;) {
        std::string got = line.Read(5000);
        if (got.empty()) return false;
        std::string seen = tail + got;
        if (!begun && seen.find("BEGIN-OF-SCREEN") != std::string::npos) {
            begun = true;
            start = Clock::now();
        }
        for (std::size_t at = seen.find(kMore, tail.size() >= kMore.size() ? tail.size() - kMore.size() + 1 : 0);
             at != std::string::npos; at = seen.find(kMore, at + 1)) {
            ++*prompts;
            const std::string answer = nonStop ? "ns\r" : "\r";
            (void)!write(FdOf(line), answer.data(), answer.size());
        }
        if (seen.find("END-OF-SCREEN") != std::string::npos) {
            *took = Clock::now() - start;
            return true;
        }
        tail = seen.substr(seen.size() > 32 ? seen.size() - 32 : 0);
    }
}

// Argument 0: Enter at every More prompt; 1: "ns" at the first (no more
// prompts), which leaves the display's own speed.
void BM_DisplayAnsiFileToPtyCaller(benchmark::State& state) {
    const bool nonStop = state.range(0) != 0;
    const std::size_t size = TheBbs().Screen().size();
    for (auto _ : state) {
        Pty pty;
        const pid_t pid = StartDoor(pty);
        Clock::duration took{};
        int prompts = 0;
        const bool done = ShowTheFile(pty, nonStop, &took, &prompts);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!done) {
            state.SkipWithError("the screen file never reached its end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        state.counters["MorePrompts"] = prompts;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_DisplayAnsiFileToPtyCaller)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same to a telnet caller (listen:PORT), the caller's end read all the time.
void BM_DisplayAnsiFileToTelnetCaller(benchmark::State& state) {
    const bool nonStop = state.range(0) != 0;
    const std::size_t size = TheBbs().Screen().size();
    for (auto _ : state) {
        const int port = support::FreePort();
        const pid_t pid = StartDoorOn(TheBbs(), "listen:" + std::to_string(port));
        TelnetCaller caller;
        Clock::duration took{};
        int prompts = 0;
        const bool done = caller.Dial(port) && ShowTheFile(caller, nonStop, &took, &prompts);
        if (caller.fd >= 0) shutdown(caller.fd, SHUT_WR);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!done) {
            state.SkipWithError("the screen file never reached its end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        state.counters["MorePrompts"] = prompts;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_DisplayAnsiFileToTelnetCaller)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainWriteOfTheFileToPty(benchmark::State& state) {
    const std::string& bytes = TheBbs().Screen();
    for (auto _ : state) {
        Pty pty;
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) _exit(1);
                done += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::string part = pty.Read(5000);
            if (part.empty()) break;
            got += part.size();
        }
        const auto end = Clock::now();
        waitpid(pid, nullptr, 0);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainWriteOfTheFileToPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExecToBannerOnTheLine(benchmark::State& state) {
    for (auto _ : state) {
        Pty pty;
        const auto start = Clock::now();
        const pid_t pid = StartDoor(pty);
        std::string got;
        bool seen = false;
        Clock::time_point end{};
        while (!seen) {
            const std::string part = pty.Read(5000);
            if (part.empty()) break;
            got += part;
            if (got.find(kBannerEnd) != std::string::npos) {
                end = Clock::now();
                seen = true;
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!seen) {
            state.SkipWithError("no banner");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_ExecToBannerOnTheLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The door's write calls from exec to a new caller's Ask prompt on a pty,
// counted by strace (skipped where strace is not installed).
void BM_WritesToTheAskPrompt(benchmark::State& state) {
    if (access("/usr/bin/strace", X_OK) != 0) {
        state.SkipWithError("strace is not installed");
        return;
    }
    const std::string trace = (NewCallersBbs().Dir() / "writes.trace").string();
    for (auto _ : state) {
        Pty pty;
        const pid_t pid = StartDoorOn(NewCallersBbs(), pty.slave,
                                      {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=write,sendto,sendmsg"});
        std::string got;
        while (got.find(")? ") == std::string::npos) {
            const std::string part = pty.Read(5000);
            if (part.empty()) break;
            got += part;
        }
        const bool prompted = got.find(")? ") != std::string::npos;
        // The door (strace's child) waits at the prompt now: what it wrote
        // until then is in the trace; strace ends with it.
        pid_t door = 0;
        std::ifstream(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")) >> door;
        if (door > 0) kill(door, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!prompted) {
            state.SkipWithError("no Ask prompt");
            break;
        }
        // The calls until what they wrote holds the prompt's end (strace
        // shows each call's bytes between its first pair of quotes).
        std::ifstream in(trace);
        int writes = 0;
        std::string written;
        for (std::string line; std::getline(in, line) && written.find(")? ") == std::string::npos;) {
            if (line.find(" write(") == std::string::npos && line.find(" sendto(") == std::string::npos &&
                line.find(" sendmsg(") == std::string::npos)
                continue;
            ++writes;
            const std::size_t open = line.find('"'), close = line.find('"', open + 1);
            if (open != std::string::npos && close != std::string::npos) written += line.substr(open + 1, close - open - 1);
        }
        state.counters["writes"] = writes;
    }
}
BENCHMARK(BM_WritesToTheAskPrompt)->Iterations(1);

void BM_ExecOfATrivialProgram(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
            char* const envp[] = {nullptr};
            execve(argv[0], argv, envp);
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ExecOfATrivialProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The door once under a tracer (callgrind, from its start), showing a 1 MB
// screen file non-stop to a pty caller: prints the bytes the caller got, for
// the tracer's whole count to be divided by.
int CountedRun(const std::vector<std::string>& tracer) {
    const Bbs bbs(true, 1u << 20);
    Pty pty;
    const pid_t pid = StartDoorOn(bbs, pty.slave, tracer);
    uint64_t got = 0;
    bool answered = false, ended = false;
    std::string tail;
    char buf[65536];
    for (;;) {
        pollfd p{pty.master, POLLIN, 0};
        // Under the tracer the door starts slowly: a long quiet spell ends the run.
        if (poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
        const std::string seen = tail + std::string(buf, static_cast<std::size_t>(n));
        if (!answered && seen.find(kMore) != std::string::npos) {
            answered = true;
            (void)!write(pty.master, "ns\r", 3);
        }
        if (seen.find("END-OF-SCREEN") != std::string::npos) ended = true;
        tail = seen.substr(seen.size() > 32 ? seen.size() - 32 : 0);
        if (ended) {
            // What the door writes after the file (its farewell) counts too.
            pollfd q{pty.master, POLLIN, 0};
            if (poll(&q, 1, 2000) <= 0) break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended) {
        std::fprintf(stderr, "modes_bench: the screen file never reached its end\n");
        return 1;
    }
    std::printf("caller_bytes %llu\n", static_cast<unsigned long long>(got));
    return 0;
}

}  // namespace

// --count TRACER [ARGUMENTS]: one counted run (see CountedRun); else the benchmarks.
int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--count") return CountedRun(std::vector<std::string>(argv + 2, argv + argc));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
