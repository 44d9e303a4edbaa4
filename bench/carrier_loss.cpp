// Carrier loss noticed: the door (key_probe, a door on the door library built
// with the tests) waits at its line-input prompt; the caller's side of the
// line goes away; the time until the door has ended. Per kind of line:
//   pty     COM1 = a pseudo-terminal's path (not the door's controlling
//           terminal); the caller's end (the master) is closed
//   socket  COM1 = fd:N, one end of a socket pair; the other end is closed
//   stdin   COM1 = stdio on pipes; the caller's end of standard input closes
//   device-wait, device-look
//           COM1 = a pseudo-terminal's path opened as a serial device whose
//           modem lines are simulated inside key_probe (a pseudo-terminal has
//           none); the carrier drops while the data path stays up. wait: the
//           driver has a wait for a modem-line change (the 8250's
//           TIOCMIWAIT), look: it refuses one. What a real driver adds to the
//           simulated one is not in the figure: that needs a serial port with
//           a modem.
// Prints "kind worst-ms" for each kind (worst of five); target 100 ms.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_door.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProbe = std::string(PELZO_BINARY_DIR) + "/tests/key_probe";
const std::string kPrompt = "Your answer: ";

// One run: the door started on the line, the prompt awaited, the caller's
// end dropped after quietMs; milliseconds until the door ended, or -1.
double OneRun(const std::string& kind, int quietMs) {
    bench::Bbs bbs("carrier", false);
    int callerEnd = -1, doorIn = -1, doorOut = -1, readFrom = -1;
    std::string com1, modem;
    if (kind == "pty" || kind.starts_with("device-")) {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        com1 = ptsname(master);
        callerEnd = readFrom = master;
        if (kind.starts_with("device-")) {
            int drop[2];  // the carrier drops when the write end closes
            if (pipe(drop) != 0) return -1;
            fcntl(drop[1], F_SETFD, FD_CLOEXEC);
            modem = kind.substr(7) + ":" + std::to_string(drop[0]);
            doorIn = drop[0];
            callerEnd = drop[1];  // the caller stays on the line
        }
    } else if (kind == "socket") {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
        fcntl(sv[1], F_SETFD, FD_CLOEXEC);
        com1 = "fd:" + std::to_string(sv[0]);
        doorIn = sv[0];
        callerEnd = readFrom = sv[1];
    } else {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return -1;
        fcntl(in[1], F_SETFD, FD_CLOEXEC);
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        com1 = "stdio";
        doorIn = in[0];
        doorOut = out[1];
        callerEnd = in[1];
        readFrom = out[0];
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(kind == "stdin" ? doorIn : null, 0);
        dup2(kind == "stdin" ? doorOut : null, 1);
        dup2(null, 2);
        setenv("SYSTEM", bbs.dir.c_str(), 1);
        setenv("COM1", com1.c_str(), 1);
        if (chdir(bbs.dir.c_str()) != 0) _exit(126);
        const std::string out = (bbs.dir / "out").string();
        if (modem.empty()) {
            execl(kProbe.c_str(), kProbe.c_str(), "1", out.c_str(), "lines", static_cast<char*>(nullptr));
        } else {
            execl(kProbe.c_str(), kProbe.c_str(), "1", out.c_str(), "lines", modem.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    if (doorIn >= 0) close(doorIn);
    if (doorOut >= 0) close(doorOut);
    double took = -1;
    if (bench::WaitForText(readFrom, kPrompt, std::chrono::milliseconds(10000))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));  // asleep in the idle wait
        const auto t0 = Clock::now();
        close(callerEnd);
        callerEnd = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (callerEnd >= 0) close(callerEnd);
    if (readFrom >= 0 && readFrom != callerEnd) close(readFrom);
    return took;
}

}  // namespace

int main() {
    if (access(kProbe.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "carrier_loss: %s is not built (build the tests too)\n", kProbe.c_str());
        return 1;
    }
    for (const char* kind : {"pty", "socket", "stdin", "device-wait", "device-look"}) {
        double worst = 0;
        for (int i = 0; i < 5; ++i) {
            // The quiet time differs from run to run, so the drop lands at
            // another point of the door's wake-up rhythm (a 50 ms look, the
            // once-a-second refresh) each time.
            const double ms = OneRun(kind, 300 + 12 * i);
            if (ms < 0) {
                worst = -1;
                break;
            }
            worst = std::max(worst, ms);
        }
        if (worst < 0) std::printf("%s -\n", kind);
        else std::printf("%s %.1f\n", kind, worst);
    }
    return 0;
}
