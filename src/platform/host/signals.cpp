// Signals recorded by their handlers and acted on by the main flow.
#include "platform/host/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/host/door_log.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/pc/machine.h"

namespace platform {
namespace {

volatile sig_atomic_t g_endSignal = 0;
// Written by handlers, so plain ints set once before any handler can run.
int g_wakeRead = -1, g_wakeWrite = -1;
SignalEndAction g_action = nullptr;

}  // namespace

int SignalWakeFd() {
    if (g_wakeRead < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;  // then EINTR alone wakes a wait
        g_wakeWrite = fds[1];
        g_wakeRead = fds[0];
        SetIdleSignalFd(g_wakeRead);
    }
    return g_wakeRead;
}

void SignalWakeMainFlow() {
    if (g_wakeWrite < 0) return;
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_wakeWrite, &byte, 1);  // a full pipe is awake enough
    errno = saved;
}

void RecordEndSignal(int sig) {
    if (!g_endSignal) g_endSignal = sig;
    SignalWakeMainFlow();
}

int PendingEndSignal() { return g_endSignal; }

void ActOnInterrupt() {
    const int sig = g_endSignal;
    if (!sig) return;
    DoorLogEndHow(sig == SIGINT ? "interrupt signal" : "quit signal");
    DoorLogProgramEnd(128 + sig);
    RunExitHandlers();
    RestoreCallerLineModes();
    // The parent sees the signal, as without our handler.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void SetSignalEndAction(SignalEndAction action) { g_action = action; }

void ActOnSignals() {
    ActOnInterrupt();
    if (!HangupSignalled() && !TerminateRequested()) return;
    if (g_action) g_action();
    DoorLogEndHow(HangupSignalled() ? "hang-up signal before the session" : "terminate signal before the session");
    DosExit(0);
}

void ActOnSignalsOnceSessionRuns() {
    if (g_action) ActOnSignals();
    else ActOnInterrupt();
}

void SignalWakeDrain() {
    char drain[64];
    if (g_wakeRead >= 0)
        while (read(g_wakeRead, drain, sizeof drain) > 0) {
        }
}

}  // namespace platform
