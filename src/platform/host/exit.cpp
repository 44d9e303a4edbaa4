// The end of the program. Exit handlers run once each, the last installed
// first, whichever way the program ends: DosExit, a runtime error, a return
// from main or std::exit (through atexit), or Ctrl-C / Ctrl-\ (SIGINT,
// SIGQUIT). Those two signals are only recorded by their handler (one that
// lands inside the allocator or stdio could deadlock in clean-up there); the
// main flow ends the program at its next look (platform/host/signals.h). The
// hang-up and terminate signals belong to the serial lines.
#include "platform/host/exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/door_log.h"
#include "platform/host/signals.h"

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGQUIT};

struct ExitState {
    std::vector<ExitHandler> handlers;
    ExitHandler finalHandler = nullptr;
    bool hooked = false;
    volatile sig_atomic_t inAtExit = 0;   // the runtime is running its atexit list
    volatile sig_atomic_t exitCalled = 0;  // std::exit called from here
};
constinit ExitState g;

// Keeps a signal from finding the handler list half changed.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kEndSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

void AtExit() {
    g.inAtExit = 1;
    RunExitHandlers();
}

void OnEndSignal(int sig) { RecordEndSignal(sig); }

void Hook() {
    if (g.hooked) return;
    g.hooked = true;
    SignalWakeFd();  // before the handler could write to it
    std::atexit(AtExit);
    for (int s : kEndSignals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // started with it ignored: keep it so
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : kEndSignals) sigaddset(&sa.sa_mask, other);
        sigaction(s, &sa, nullptr);
    }
}

[[noreturn]] void EndProcess(int code) {
    // A second std::exit from inside the atexit list is undefined; the
    // streams are flushed by hand instead.
    if (g.inAtExit || g.exitCalled) {
        std::fflush(nullptr);
        _exit(code);
    }
    g.exitCalled = 1;
    std::exit(code);
}

}  // namespace

void AddExitHandler(ExitHandler handler) {
    if (!handler) return;
    SignalBlock block;
    Hook();
    g.handlers.push_back(handler);
}

void RunExitHandlers() {
    for (;;) {
        ExitHandler next = nullptr;
        {
            SignalBlock block;
            if (g.handlers.empty()) {
                next = g.finalHandler;
                g.finalHandler = nullptr;
                if (!next) return;
            } else {
                next = g.handlers.back();
                g.handlers.pop_back();
            }
        }
        next();
    }
}

void InstallEndSignalHandlers() {
    SignalBlock block;
    Hook();
}

void SetFinalExitHandler(ExitHandler handler) {
    SignalBlock block;
    Hook();
    g.finalHandler = handler;
}

void ExitHandlersReset() {
    SignalBlock block;
    g.handlers.clear();
}

void DosExit(int code) {
    DoorLogProgramEnd(code);
    RunExitHandlers();
    EndProcess(code);
}

}  // namespace platform
