// A logon script's child door through the built door, the caller on a
// pseudo-terminal:
//  - bytes through the relay: a child that writes a 2 MB screen file (cat),
//    in MB/s, beside the door's own output of the same file to the same kind
//    of line ("@TYPE:", the caller answering "ns" at the first More prompt);
//  - a caller's key to the child's echo, each key sent once the last echo
//    came back: the child on its own terminal (relayed) beside the child on
//    the caller's line itself (PELZO_CHILD_LINE=direct), and beside a bare
//    relay (one poll on both terminals, a read and a write for each byte,
//    nothing else): what any relay through a terminal of the child's own
//    costs, the caller's byte crossing two terminals each way.
// The caller's end is read by this program all the time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_door.h"
#include "door/session/drop_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Pty;

constexpr std::size_t kFileBytes = 2u << 20;
constexpr int kEchoKeys = 100000;  // more than a run sends

std::string DoorProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "pelzolog").string();
}

std::string MakeScreenFile() {
    static const char* const kSgr[] = {"\x1b[1;34m", "\x1b[0;36m", "\x1b[1;33m", "\x1b[0;37m", "\x1b[1;31m"};
    std::string file = "BEGIN-OF-SCREEN\r\n";
    unsigned n = 0;
    while (file.size() < kFileBytes) {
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
    Bbs() {
        dir_ = fs::temp_directory_path() / ("pelzo_bench_child_" + std::to_string(getpid()));
        fs::create_directories(dir_ / "text");
        fs::create_directories(dir_ / "doors");
        NodeConfigRecord config;
        config.SetDropDir(dir_.string());
        config.SetCaptureDir(dir_.string());
        config.SetComPort(1);
        config.SetTextDirs(0, (dir_ / "text").string());
        config.SetDoorDirs(0, (dir_ / "doors").string());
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
        Write("PelzoLog.Dat", pref);
        screen_ = MakeScreenFile();
        Write("text/BIG.ANS", screen_);
        Write("doors/CAT.Bat", "exec cat \"$(dirname \"$0\")/../text/BIG.ANS\"\n");
        // The echo: raw on its own terminal, or the caller's line itself.
        Write("doors/ECHO.Bat",
              "if [ \"$(tty)\" = \"$COM1\" ]; then stty raw -echo; else exec <\"$COM1\" >\"$COM1\"; fi\n"
              "printf READY\n"
              "exec dd bs=1 count=" + std::to_string(kEchoKeys) + " 2>/dev/null\n");
        Write("comspec.sh", "#!/bin/sh\nshift\nexec sh \"$@\"\n");
        fs::permissions(dir_ / "comspec.sh", fs::perms::owner_all);
    }
    ~Bbs() { fs::remove_all(dir_); }
    const std::string& Screen() const { return screen_; }
    const fs::path& Dir() const { return dir_; }
    void Script(const std::string& line) { Write("NORMAL.SCR", line + "\r\n"); }
    void Write(const std::string& rel, const std::string& bytes) {
        std::ofstream(dir_ / rel, std::ios::binary) << bytes;
    }

private:
    fs::path dir_;
    std::string screen_;
};

Bbs& TheBbs() {
    static Bbs bbs;
    return bbs;
}


pid_t StartDoor(const Pty& pty, bool direct) {
    Bbs& bbs = TheBbs();
    const std::string program = DoorProgram(), dir = bbs.Dir().string();
    bbs.Write("PelzoLog.Cnf", "NORMAL.SCR\r\nNORMAL.SCR\r\nNORMAL.SCR\r\n");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string system = "SYSTEM=" + dir, com = "COM1=" + pty.slave, comspec = "COMSPEC=" + dir + "/comspec.sh";
        const std::string way = std::string("PELZO_CHILD_LINE=") + (direct ? "direct" : "");
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("1"),
                              const_cast<char*>("0"), nullptr};
        char* const envp[] = {const_cast<char*>(system.c_str()), const_cast<char*>(com.c_str()),
                              const_cast<char*>(comspec.c_str()), const_cast<char*>(way.c_str()),
                              const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    return pid;
}

volatile sig_atomic_t g_relayEnd = 0;
void EndRelay(int) { g_relayEnd = 1; }

// The bare relay, in a process of its own: the caller's line (raw) and a new
// terminal (raw) with the same echoing child, bytes carried both ways until
// SIGTERM; then the child is killed and reaped.
pid_t StartBareRelay(const Pty& caller) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    struct sigaction end {};
    end.sa_handler = EndRelay;
    sigaction(SIGTERM, &end, nullptr);
    const int line = open(caller.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0 || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(126);
    termios t{};
    tcgetattr(line, &t);
    cfmakeraw(&t);
    tcsetattr(line, TCSANOW, &t);
    const std::string slave = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int s = open(slave.c_str(), O_RDWR);
        if (s < 0) _exit(126);
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        dup2(s, 0);
        dup2(s, 1);
        (void)!write(1, "READY", 5);
        const std::string count = "count=" + std::to_string(kEchoKeys);
        execlp("dd", "dd", "bs=1", count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    char buf[1000];
    while (!g_relayEnd) {
        pollfd p[2] = {{line, POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[0].revents) {
            const ssize_t n = read(line, buf, sizeof buf);
            if (n <= 0) break;
            (void)!write(master, buf, static_cast<std::size_t>(n));
        }
        if (p[1].revents) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            (void)!write(line, buf, static_cast<std::size_t>(n));
        }
    }
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// Argument 0: the door shows the file itself; 1: a child writes it.
void BM_ScreenFileToPtyCaller(benchmark::State& state) {
    const bool child = state.range(0) != 0;
    TheBbs().Script(child ? "@DOOR:CAT@" : "@TYPE:BIG.ANS@");
    const std::size_t size = TheBbs().Screen().size();
    for (auto _ : state) {
        Pty pty;
        const pid_t pid = StartDoor(pty, false);
        std::string tail;
        Clock::time_point start{}, end{};
        bool begun = false, done = false;
        while (!done) {
            const std::string got = pty.Read(5000);
            if (got.empty()) break;
            const std::string seen = tail + got;
            if (!begun && seen.find("BEGIN-OF-SCREEN") != std::string::npos) {
                begun = true;
                start = Clock::now();
            }
            if (!child && seen.find("More", tail.size() >= 4 ? tail.size() - 3 : 0) != std::string::npos)
                (void)!write(pty.master, "ns\r", 3);
            if (seen.find("END-OF-SCREEN") != std::string::npos) {
                end = Clock::now();
                done = true;
            }
            tail = seen.substr(seen.size() > 32 ? seen.size() - 32 : 0);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!done) {
            state.SkipWithError("the screen file never reached its end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ScreenFileToPtyCaller)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Argument 0: the child on its own terminal; 1: the direct way; 2: the bare
// relay. One iteration is one key and its echo.
void BM_KeyToChildEcho(benchmark::State& state) {
    const bool direct = state.range(0) == 1, bare = state.range(0) == 2;
    TheBbs().Script("@DOOR:ECHO@");
    Pty pty;
    const pid_t pid = bare ? StartBareRelay(pty) : StartDoor(pty, direct);
    if (!pty.Await("READY")) {
        state.SkipWithError("the echoing child never started");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        if (write(pty.master, "x", 1) != 1 || pty.Read(5000).empty()) {
            state.SkipWithError("no echo");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_KeyToChildEcho)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
