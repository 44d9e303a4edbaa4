// Child programs: on a pseudo-terminal of their own, whose bytes the door
// relays, or directly on the caller's line while the door waits. Either way
// the child leads a process group of its own, so that a hang-up reaches
// everything it started, and dies with the door.
#include "platform/dos/child.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/host/wait.h"
#include "platform/pc/machine.h"
#include "platform/screen/display.h"

extern char** environ;

namespace platform {
namespace {

// What the cards still hold gets this long to reach a slow line.
constexpr uint32_t kFlushMillis = 2000;
// A telnet caller's answers to the door's option offers get this long to
// arrive before the socket is handed over.
constexpr uint32_t kSettleMillis = 500;
// How often a running child is asked whether it has ended, for one that
// left its terminal open behind it.
constexpr uint64_t kReapLookMillis = 20;

enum class ChildState : uint8_t {
    None,      // no child
    Running,   // started, not yet seen to end
    Draining,  // ended; its terminal may still hold output
    Ended,     // ended and everything read: ChildDone cleans up
};

struct ChildModule {
    ChildState state = ChildState::None;
    pid_t pid = -1;     // the keeper, until it is reaped
    pid_t group = -1;   // the keeper's process group, until the run is done
    int pidFd = -1;     // readable once the child ended (-1: none)
    int master = -1;    // the pseudo-terminal's door side (-1: the direct way)
    bool exitHandlerInstalled = false;
    bool waitJoined = false;
    bool outputPaused = false;  // the idle wait does not wake for its output
    // The terminal may hold output: the idle wait saw it readable, or the
    // last read took all it asked for. While not, a read would only come
    // back empty (the idle wait watches the terminal).
    bool outputMayWait = true;
    uint64_t nextReapLook = 0;  // ms: ChildActive asks for the child's end no sooner
    bool terminalClosed = false;  // no one holds the child's side any more
};
ChildModule g;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string HostPathOrAsIs(const std::string& word) {
    std::string path;
    if (DosFileExists(word) && MapDosName(word, &path) == kDosOk) return path;
    return word;
}

// The door's environment with the given variables set (NAME=value entries),
// each replacing the door's own.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    auto replaced = [&settings](std::string_view entry) {
        for (const auto& s : settings) {
            const std::size_t eq = s.find('=');
            if (entry.substr(0, eq + 1) == std::string_view(s).substr(0, eq + 1)) return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    for (const auto& s : settings) env.push_back(s);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

uint64_t NowMillis() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The program and its argument words, and the environment, ready for exec.
struct ChildImage {
    std::string path;
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
    ChildImage(std::string_view program, std::string_view tail, const std::vector<std::string>& settings)
        : path(HostPathOrAsIs(std::string(program))), args{path}, env(ChildEnvironment(settings)) {
        for (auto& w : ChildArguments(tail)) args.push_back(std::move(w));
        argv = Pointers(args);
        envp = Pointers(env);
    }
};

// The program itself, in the keeper's fork: the OS's signal handling, then
// exec; a failed exec reports its errno on the pipe.
[[noreturn]] void ExecProgram(const ChildImage& image, int reportFd) {
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(image.path.c_str(), image.argv.data(), image.envp.data());
    const int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

// The keeper's whole group dies with it.
void KillGroup(int) { kill(0, SIGKILL); }

// Closes every descriptor from 3 up but the ones to keep (sorted, unique).
void CloseAllBut(const int* keep, std::size_t n) {
    unsigned first = 3;
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<unsigned>(keep[i]);
        if (k < first) continue;
        if (k > first) syscall(SYS_close_range, first, k - 1, 0);
        first = k + 1;
    }
    syscall(SYS_close_range, first, ~0U, 0);
}

// The child's first process, a copy of the door that leads the child's
// process group: it runs the program and waits for it, so that when the door
// dies (even by SIGKILL) something is left that takes the whole group with
// it. Between fork and exec only calls that are safe there (the door may
// have threads). Its own exit code is the program's; signals that ask the
// group to end are the program's to act on.
[[noreturn]] void RunKeeper(const ChildImage& image, pid_t door, int reportFd, const int* keep, std::size_t nKeep) {
    struct sigaction die {};
    die.sa_handler = KillGroup;
    sigemptyset(&die.sa_mask);
    sigaction(SIGUSR1, &die, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (getppid() != door) KillGroup(0);  // the door died before the line above
    CloseAllBut(keep, nKeep);
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP}) signal(s, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
    sigset_t only;
    sigfillset(&only);
    sigdelset(&only, SIGUSR1);
    sigprocmask(SIG_SETMASK, &only, nullptr);
    const pid_t program = fork();
    if (program == 0) ExecProgram(image, reportFd);
    close(reportFd);
    if (program < 0) _exit(127);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    // What the program left running in its group is hung up, as a terminal
    // hang-up would.
    kill(0, SIGHUP);
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    _exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

// After fork: the exec's outcome from the report pipe (closed on a good exec).
bool Started(int reportRead, std::string* why) {
    int error = 0;
    ssize_t n;
    do {
        n = read(reportRead, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(reportRead);
    if (n == static_cast<ssize_t>(sizeof error)) {
        if (why) *why = std::string("could not be started: ") + std::strerror(error);
        return false;
    }
    return true;
}

int OpenPidFd(pid_t pid) {
    // Through syscall(): the C library's wrapper is not declared for C++.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// True once the child ended (reaped here).
bool Reaped() {
    if (g.pid <= 0) return true;
    int status = 0;
    const pid_t r = waitpid(g.pid, &status, WNOHANG);
    if (r == g.pid || (r < 0 && errno == ECHILD)) {
        g.pid = -1;
        if (g.pidFd >= 0) close(g.pidFd);
        g.pidFd = -1;
        return true;
    }
    return false;
}

// Waits up to millis for the child to end; true when it did. A recorded
// signal does not cut the wait short (the caller is in the middle of
// ending it).
bool AwaitEnd(uint32_t millis) {
    const uint64_t deadline = NowMillis() + millis;
    while (!Reaped()) {
        const uint64_t now = NowMillis();
        if (now >= deadline) return false;
        const int left = static_cast<int>(deadline - now);
        if (g.pidFd >= 0) {
            pollfd p{g.pidFd, POLLIN, 0};
            poll(&p, 1, left);
        } else {
            const timespec pause{0, 5000000};
            nanosleep(&pause, nullptr);
        }
    }
    return true;
}

// The signal a running child gets for what the door got: its own recorded
// signal, else the hang-up (the caller gone, the sysop's hang-up key, the
// time used up all leave the child without a caller).
int SignalForChild() {
    if (const int sig = PendingEndSignal()) return sig;
    if (TerminateRequested() && !HangupSignalled()) return SIGTERM;
    return SIGHUP;
}

// The whole group: the signal, then SIGKILL once the leader has not ended in
// the grace; what the group still holds is killed in any case.
void EndGroup(pid_t group, int sig) {
    kill(-group, sig);
    kill(-group, SIGCONT);  // a stopped child must run to see it
    AwaitEnd(ChildGraceMillis());
    kill(-group, SIGKILL);
    AwaitEnd(ChildGraceMillis());
}

// What the child left running in its group once its first process ended:
// the keeper hung it up; what ignores that gets the grace, then is killed,
// so that nothing a child started outlives its run (and the door). The
// group's number stays reserved while any member lives.
bool GroupStillRuns(pid_t group) {
    if (kill(-group, 0) != 0) return false;  // the usual case: nothing left
    // Members may be only zombies waiting for whoever took them over; those
    // hold no caller.
    DIR* proc = opendir("/proc");
    if (!proc) return true;
    bool runs = false;
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + e->d_name + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) continue;
        char line[512];
        const bool got = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* close = got ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (close && std::sscanf(close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X') {
            runs = true;
            break;
        }
    }
    closedir(proc);
    return runs;
}

void EndLeftovers(pid_t group) {
    if (group <= 0) return;  // no run, or its group already ended
    const uint64_t deadline = NowMillis() + ChildGraceMillis();
    while (GroupStillRuns(group) && NowMillis() < deadline) {
        const timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
    }
    if (GroupStillRuns(group)) kill(-group, SIGKILL);
}

void CloseMaster() {
    if (g.master >= 0) close(g.master);
    g.master = -1;
}

// The idle wait also wakes for the child's output and its end.
int WatchChild(pollfd* fds, int max, int*) {
    int n = 0;
    if (g.master >= 0 && !g.outputPaused && !g.terminalClosed && n < max) fds[n++] = {g.master, POLLIN, 0};
    if (g.pidFd >= 0 && n < max) fds[n++] = {g.pidFd, POLLIN, 0};
    return n;
}
bool ServeChild(const pollfd* fds, int count) {
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == g.master) g.outputMayWait = true;
        any = true;
    }
    return any;
}
constexpr WaitSource kChildSource{WatchChild, ServeChild};

void FirstChild() {
    if (!g.exitHandlerInstalled) {
        AddExitHandler(EndChildProgram);
        g.exitHandlerInstalled = true;
    }
}

// The terminal the door itself runs on, when the door is in its foreground:
// the direct way hands the foreground to the child, as a shell does.
int ForegroundTerminal() {
    if (!isatty(STDIN_FILENO)) return -1;
    return tcgetpgrp(STDIN_FILENO) == getpgrp() ? STDIN_FILENO : -1;
}

void SetForeground(int tty, pid_t group) {
    if (tty < 0) return;
    // From the background a change of the foreground stops the caller.
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &saved);
    tcsetpgrp(tty, group);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

bool SignalRecorded() { return PendingEndSignal() != 0 || HangupSignalled() || TerminateRequested(); }

// A read of the terminal that brought nothing: whether that is the end of
// the child's output.
void NothingRead(ssize_t got) {
    // Nothing left and no one holds the other side (EIO): once the child
    // ended, its output is all read.
    if (got == 0 || errno == EIO) {
        if (g.state == ChildState::Draining || (g.state == ChildState::Running && Reaped()))
            g.state = ChildState::Ended;
        // A child that closed its terminal and runs on: its end (the pidfd)
        // wakes the wait, a terminal that reads as hung up must not.
        else g.terminalClosed = true;
    } else if (errno == EAGAIN && g.state == ChildState::Draining) {
        // The child ended but something it started still holds the
        // terminal open: that is not the child's output any more.
        g.state = ChildState::Ended;
    }
}

}  // namespace

std::string ChildProgramProblem(std::string_view what, std::string_view program) {
    const std::string name(what);
    if (program.empty()) return name + " is empty";
    const std::string path = HostPathOrAsIs(std::string(program));
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return name + " \"" + std::string(program) + "\" " +
               (errno == ENOENT || errno == ENOTDIR ? "does not exist" : std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return name + " \"" + std::string(program) + "\" is a directory";
    if (!S_ISREG(st.st_mode)) return name + " \"" + std::string(program) + "\" is not a regular file";
    if (access(path.c_str(), X_OK) != 0) return name + " \"" + std::string(program) + "\" may not be run (no execute permission)";
    return "";
}

std::vector<std::string> ChildArguments(std::string_view tail) {
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < tail.size()) {
        while (p < tail.size() && IsBlank(tail[p])) ++p;
        const std::size_t start = p;
        while (p < tail.size() && !IsBlank(tail[p])) ++p;
        if (p > start) words.push_back(HostPathOrAsIs(std::string(tail.substr(start, p - start))));
    }
    return words;
}

bool RunChildProgram(std::string_view program, std::string_view commandTail, std::string* why) {
    if (program.empty()) {
        if (why) *why = "no program";
        return false;
    }
    std::vector<std::string> settings;
    const std::vector<CardLineForChild> lines = CardLinesForChild();
    for (const auto& l : lines) settings.push_back("COM" + std::to_string(l.comNumber) + "=" + l.line.setting);
    const ChildImage image(program, commandTail, settings);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (why) *why = std::string("could not be started: ") + std::strerror(errno);
        return false;
    }
    FirstChild();

    // Everything queued for the caller is on the line before the child
    // writes to it, and a telnet caller's late answers are not its keys.
    MachinePoll();
    MachineFlushLines(kFlushMillis);
    MachineSettleLinesForChild(kSettleMillis);
    DisplaySuspend();
    const int tty = ForegroundTerminal();

    std::vector<int> keep{report[1]};
    for (const auto& l : lines)
        if (l.line.inheritFd >= 0) keep.push_back(l.line.inheritFd);
    std::sort(keep.begin(), keep.end());
    const pid_t door = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& l : lines) {
            const int fd = l.line.inheritFd;
            if (fd < 0) continue;
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        RunKeeper(image, door, report[1], keep.data(), keep.size());
    }
    close(report[1]);
    bool started = pid > 0;
    if (!started) {
        close(report[0]);
        if (why) *why = std::string("could not be started: ") + std::strerror(errno);
    } else {
        setpgid(pid, pid);  // whichever of the two comes first
        g.pid = pid;
        g.group = pid;
        g.pidFd = OpenPidFd(pid);
        g.state = ChildState::Running;
        started = Started(report[0], why);
        if (started) SetForeground(tty, pid);
        // The wait: the child's end or a signal for the door, which the
        // child then gets too.
        while (!Reaped()) {
            if (SignalRecorded()) {
                EndChildProgram();
                break;
            }
            pollfd fds[2] = {{g.pidFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
            if (g.pidFd < 0) fds[0].fd = -1;
            poll(fds, 2, g.pidFd < 0 ? 10 : -1);
        }
        SetForeground(tty, getpgrp());
        EndLeftovers(g.group);
        g.group = -1;
    }
    g.state = ChildState::None;
    DisplayResume();
    MachinePoll();
    return started;
}

bool StartChildOnTerminal(std::string_view program, std::string_view commandTail, const ChildTerminalSetup& setup,
                          std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (program.empty()) return fail("no program");
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        const int error = errno;
        if (master >= 0) close(master);
        return fail(std::string("no pseudo-terminal for it: ") + std::strerror(error));
    }
    char slaveName[128] = {};
    if (ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        close(master);
        return fail("no pseudo-terminal for it");
    }
    winsize size{};
    size.ws_col = setup.cols;
    size.ws_row = setup.rows;
    ioctl(master, TIOCSWINSZ, &size);
    // The terminal's usual modes, but its line ends are the relay's: a CR LF
    // the child writes itself must not become CR CR LF.
    termios modes{};
    if (tcgetattr(master, &modes) == 0) {
        modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        tcsetattr(master, TCSANOW, &modes);
    }

    std::vector<std::string> settings{"COM" + std::to_string(setup.comNumber) + "=" + slaveName};
    if (!setup.term.empty()) settings.push_back("TERM=" + setup.term);
    const ChildImage image(program, commandTail, settings);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(master);
        return fail(std::string("could not be started: ") + std::strerror(errno));
    }
    FirstChild();
    MachinePushOutput();  // the door's last text goes before the child's first

    const pid_t door = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A session of its own with the terminal as its controlling one: the
        // terminal's hang-up (the door's end) reaches all it runs.
        setsid();
        const int slave = open(slaveName, O_RDWR);
        if (slave < 0) _exit(127);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (slave > STDERR_FILENO) close(slave);
        RunKeeper(image, door, report[1], &report[1], 1);
    }
    close(report[1]);
    if (pid < 0) {
        const int error = errno;
        close(report[0]);
        close(master);
        return fail(std::string("could not be started: ") + std::strerror(error));
    }
    g.pid = pid;
    g.group = pid;
    g.pidFd = OpenPidFd(pid);
    g.master = master;
    g.outputMayWait = true;
    g.state = ChildState::Running;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!Started(report[0], why)) {
        AwaitEnd(ChildGraceMillis());
        CloseMaster();
        g.state = ChildState::None;
        return false;
    }
    if (!g.waitJoined) JoinWait(&kChildSource);
    g.waitJoined = true;
    return true;
}

bool ChildActive() {
    // The end shows on the terminal first (nothing left to read); the
    // process itself is asked now and then, for a child that left the
    // terminal open behind it.
    if (g.state == ChildState::Running && NowMillis() >= g.nextReapLook) {
        g.nextReapLook = NowMillis() + kReapLookMillis;
        if (Reaped()) g.state = ChildState::Draining;
    }
    return g.state == ChildState::Running || g.state == ChildState::Draining;
}

std::size_t ChildOutput(uint8_t* data, std::size_t n) {
    if (g.master < 0 || n == 0) return 0;
    // Once the child ended, or its terminal reads as hung up, the reads
    // themselves tell when everything is taken.
    if (!g.outputMayWait && g.state == ChildState::Running && !g.terminalClosed) return 0;
    std::size_t took = 0;
    for (;;) {
        const ssize_t got = read(g.master, data + took, n - took);
        if (got <= 0) {
            NothingRead(got);
            break;
        }
        took += static_cast<std::size_t>(got);
        // A child that ended: whether that was the last of its output is
        // asked at once, not after another wait (which something the child
        // left holding the terminal would let run its whole length).
        if (took == n || g.state != ChildState::Draining) break;
    }
    g.outputMayWait = took == n;
    return took;
}

std::size_t ChildInput(const uint8_t* data, std::size_t n) {
    if (g.master < 0 || n == 0 || g.state != ChildState::Running) return n;  // no one to read it
    const ssize_t put = write(g.master, data, n);
    return put > 0 ? static_cast<std::size_t>(put) : 0;
}

bool ChildCooksOutput() {
    // On the door's side of a pseudo-terminal the modes read are the
    // child's side's.
    termios modes{};
    if (g.master < 0 || tcgetattr(g.master, &modes) != 0) return false;
    return (modes.c_oflag & OPOST) != 0;
}

void ChildPauseOutput(bool paused) {
    // Unwatched while paused: what came meanwhile is looked for at once.
    if (g.outputPaused && !paused) g.outputMayWait = true;
    g.outputPaused = paused;
}

void ChildTerminalResize(uint16_t cols, uint16_t rows) {
    if (g.master < 0) return;
    winsize size{};
    ioctl(g.master, TIOCGWINSZ, &size);
    if (size.ws_col == cols && size.ws_row == rows) return;
    size.ws_col = cols;
    size.ws_row = rows;
    ioctl(g.master, TIOCSWINSZ, &size);
}

void ChildDone() {
    if (g.pid > 0) {
        // Anything of its group still running holds no caller any more.
        if (!Reaped()) EndGroup(g.pid, SIGHUP);
    }
    EndLeftovers(g.group);
    g.group = -1;
    CloseMaster();
    if (g.waitJoined) LeaveWait(&kChildSource);
    g.waitJoined = false;
    g.state = ChildState::None;
    g.outputPaused = false;
    g.outputMayWait = true;
    g.terminalClosed = false;
}

void EndChildProgram() {
    if (g.pid > 0) {
        const pid_t group = g.pid;
        const int sig = SignalForChild();
        // Closing the terminal first would hang it up with SIGHUP whatever
        // the door got; the chosen signal goes first.
        EndGroup(group, sig);
    }
    ChildDone();
}

}  // namespace platform
