// Exec to the first byte on the caller's line, and peak memory, of the door
// started headless as a BBS starts it (a pseudo-terminal as COM1, standard
// streams on /dev/null, the sample BBS with a remote caller), beside the
// one-byte C program (one_byte.c) on the same kind of line, runs interleaved.
//   door_startup [RUNS]
// Prints the medians, one figure a line: name, door, reference.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double firstByteMs = -1;
    long peakKb = 0;
};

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

    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("COM1", slave.c_str(), 1);
        setenv("SYSTEM", dir.c_str(), 1);
        setenv("COMSPEC", (dir / "command.sh").c_str(), 1);
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(prog.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1 && (p.revents & POLLIN)) {
        r.firstByteMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    char buf[4096];
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        pollfd q{master, POLLIN, 0};
        if (poll(&q, 1, 20) == 1 && read(master, buf, sizeof buf) < 0) usleep(1000);
    }
    r.peakKb = usage.ru_maxrss;
    close(s);
    close(master);
    return r;
}

int Run1(const char* command) { return std::system(command); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const fs::path bin = PELZO_BINARY_DIR;
    const fs::path door = bin / "pelzolog", dropfile = bin / "dropfile", oneByte = bin / "bench" / "one_byte";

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
    return 0;
}
