// Exec to the first byte on the caller's line, and peak memory (the high-
// water mark over its first quarter of a second: start-up and the logon up
// to its first wait),
// of the door started headless as a BBS starts it (a pseudo-terminal as COM1, standard
// streams on /dev/null, the sample BBS with a remote caller), beside the
// one-byte C program (one_byte.c) on the same kind of line, runs interleaved.
// The first byte is seen by a reader thread on a processor of its own, the
// started programs run on the others: a reader sharing the started program's
// processor sees the byte only once that program gives the processor up, and
// the one-byte program gives it up right after its byte while the door goes
// on writing its banner.
//   door_startup [RUNS] [DOOR]
// DOOR, another build of the door (an older one, say), is started in place of
// the one built beside this program, on the same sample BBS.
// Prints the medians, then the slowest starts, one figure a line: name,
// door, reference.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double firstByteMs = -1;
    long peakKb = 0;
};

// The reader's processor and the started programs' processors.
struct Processors {
    bool split = false;
    cpu_set_t reader{}, programs{};
};

Processors SplitProcessors() {
    Processors p;
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return p;
    std::size_t last = 0;
    for (std::size_t i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &all)) last = i;
    }
    p.programs = all;
    CPU_CLR(last, &p.programs);
    CPU_ZERO(&p.reader);
    CPU_SET(last, &p.reader);
    p.split = true;
    return p;
}

Processors Cpus;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One start of prog with COM1 on a fresh pseudo-terminal.
Run Start(const std::string& prog, const std::vector<std::string>& args, const fs::path& dir) {
    Run r;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
    const std::string slave = ptsname(master);
    int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    // Held open meanwhile: a master with no slave open reports a hang-up.

    // Spawned, not forked: a forked child's peak would start at this
    // program's size, and the figure is the door's own.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("COM1=", 0) != 0 && v.rfind("SYSTEM=", 0) != 0 && v.rfind("COMSPEC=", 0) != 0)
            envText.push_back(v);
    }
    envText.push_back("COM1=" + slave);
    envText.push_back("SYSTEM=" + dir.string());
    envText.push_back("COMSPEC=" + (dir / "command.sh").string());
    std::vector<char*> envp, argv;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);

    std::atomic<bool> ready{false};
    std::chrono::steady_clock::time_point seen{};
    bool gotByte = false;
    std::thread reader([&] {
        if (Cpus.split) pthread_setaffinity_np(pthread_self(), sizeof Cpus.reader, &Cpus.reader);
        ready = true;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) == 1 && (p.revents & POLLIN)) {
            seen = std::chrono::steady_clock::now();
            gotByte = true;
        }
    });
    while (!ready) std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // A byte from this side releases the reader.
        if (write(s, "\r", 1) != 1) std::fprintf(stderr, "door_startup: could not release the reader\n");
        reader.join();
        close(s);
        close(master);
        return r;
    }
    reader.join();
    if (gotByte) r.firstByteMs = std::chrono::duration<double, std::milli>(seen - t0).count();
    // The door goes on to its logon and waits for the caller's keys, the
    // reference waits for its line to close: after a quarter of a second
    // each one's own peak (the process's high-water mark since its exec) is
    // read, then it is stopped.
    char buf[4096];
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < stopAt) {
        pollfd q{master, POLLIN, 0};
        if (poll(&q, 1, 20) == 1 && read(master, buf, sizeof buf) < 0) usleep(1000);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) r.peakKb = std::atol(line.c_str() + 6);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(s);
    close(master);
    return r;
}

int Run1(const char* command) { return std::system(command); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    Cpus = SplitProcessors();
    // The started programs inherit this thread's processors.
    if (Cpus.split) sched_setaffinity(0, sizeof Cpus.programs, &Cpus.programs);
    const fs::path bin = PELZO_BINARY_DIR;
    const fs::path door = argc > 2 ? fs::path(argv[2]) : bin / "pelzolog", dropfile = bin / "dropfile", oneByte = bin / "bench" / "one_byte";

    char tmpl[] = "/tmp/pelzo-startup-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    fs::copy(fs::path(PELZO_SOURCE_DIR) / "examples" / "bbs", dir, fs::copy_options::recursive);
    // The sample BBS as a remote session: the door talks to COM1.
    const std::string set = dropfile.string() + " set " + (dir / "CONFIG.1").string() + " DropDir=" +
                            dir.string() + " CaptureDir=" + dir.string() + " >/dev/null && " +
                            dropfile.string() + " set " + (dir / "SXDOOR.1").string() +
                            " LocalSession=0 >/dev/null";
    if (Run1(set.c_str()) != 0) {
        std::fprintf(stderr, "door_startup: could not prepare the sample BBS\n");
        return 1;
    }

    std::vector<double> doorMs, oneMs, doorKb, oneKb;
    for (int i = 0; i < runs; ++i) {
        Run d = Start(door, {"1", "0"}, dir);
        Run o = Start(oneByte, {}, dir);
        if (d.firstByteMs < 0 || o.firstByteMs < 0) {
            std::fprintf(stderr, "door_startup: no first byte (door %.1f, one-byte %.1f)\n",
                         d.firstByteMs, o.firstByteMs);
            return 1;
        }
        doorMs.push_back(d.firstByteMs);
        oneMs.push_back(o.firstByteMs);
        doorKb.push_back(static_cast<double>(d.peakKb));
        oneKb.push_back(static_cast<double>(o.peakKb));
    }
    fs::remove_all(dir);
    std::printf("exec_to_first_byte_ms %.2f %.2f\n", Median(doorMs), Median(oneMs));
    std::printf("peak_memory_kb %.0f %.0f\n", Median(doorKb), Median(oneKb));
    // The slowest single start of each: a median hides the runs a caller
    // notices.
    std::printf("exec_to_first_byte_worst_ms %.2f %.2f\n", *std::max_element(doorMs.begin(), doorMs.end()),
                *std::max_element(oneMs.begin(), oneMs.end()));
    return 0;
}
