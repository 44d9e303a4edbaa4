// Child programs: the door waits in the run, as it would in DOS's EXEC. The
// caller's line stays open in the door and is handed to the child too.
#include "platform/dos/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "platform/lines/host_line.h"
#include "platform/pc/machine.h"
#include "platform/screen/display.h"

extern char** environ;

namespace platform {
namespace {

// What the cards still hold gets this long to reach a slow line.
constexpr uint32_t kFlushMillis = 2000;
// Signals the door handles itself that the child must get as the OS has
// them: the terminal's Ctrl-C and Ctrl-\ (and the line's, in the line code).
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string HostPathOrAsIs(const std::string& word) {
    std::string path;
    if (DosFileExists(word) && MapDosName(word, &path) == kDosOk) return path;
    return word;
}

// The door's environment with COMn set for each line the cards hold.
std::vector<std::string> ChildEnvironment(const std::vector<CardLineForChild>& lines) {
    std::vector<std::string> env;
    auto named = [&lines](std::string_view entry) {
        for (const auto& l : lines) {
            const std::string key = "COM" + std::to_string(l.comNumber) + "=";
            if (entry.substr(0, key.size()) == key) return true;
        }
        return false;
    };
    for (char** e = environ; e && *e; ++e)
        if (!named(*e)) env.emplace_back(*e);
    for (const auto& l : lines) env.push_back("COM" + std::to_string(l.comNumber) + "=" + l.line.setting);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void StartChild(const char* path, char* const* argv, char* const* envp,
                             const std::vector<CardLineForChild>& lines) {
    SuspendLineSignals();
    for (int s : kTerminalSignals) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& l : lines) {
        const int fd = l.line.inheritFd;
        if (fd < 0) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    execve(path, argv, envp);
    _exit(127);
}

}  // namespace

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

bool RunChildProgram(std::string_view program, std::string_view commandTail) {
    if (program.empty()) return false;
    std::string path = HostPathOrAsIs(std::string(program));
    std::vector<std::string> args{path};
    for (auto& w : ChildArguments(commandTail)) args.push_back(std::move(w));
    const std::vector<CardLineForChild> lines = CardLinesForChild();
    std::vector<std::string> env = ChildEnvironment(lines);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);

    // Everything queued for the caller is on the line before the child
    // writes to it.
    MachinePoll();
    MachineFlushLines(kFlushMillis);
    DisplaySuspend();
    // While the child runs the door waits, as system() does: the terminal's
    // Ctrl-C and Ctrl-\ are the child's. A hang-up or terminate signal is
    // still recorded by the line's handlers and acted on afterwards.
    struct sigaction ignore {}, saved[std::size(kTerminalSignals)];
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < std::size(kTerminalSignals); ++i)
        sigaction(kTerminalSignals[i], &ignore, &saved[i]);

    const pid_t pid = fork();
    if (pid == 0) StartChild(path.c_str(), argv.data(), envp.data(), lines);
    int status = 0;
    bool started = pid > 0;
    while (started && waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    // exec failing in the child shows as its exit code 127.
    if (started && WIFEXITED(status) && WEXITSTATUS(status) == 127) started = access(path.c_str(), X_OK) == 0;

    for (std::size_t i = 0; i < std::size(kTerminalSignals); ++i)
        sigaction(kTerminalSignals[i], &saved[i], nullptr);
    DisplayResume();
    MachinePoll();
    return started;
}

}  // namespace platform
