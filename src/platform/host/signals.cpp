// Signals recorded by their handlers and acted on by the main flow.
#include "platform/host/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/host/door_log.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/host/wait.h"

namespace platform {
namespace {

volatile sig_atomic_t g_endSignal = 0;
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
// Written by handlers, so plain ints set once before any handler can run.
int g_wakeRead = -1, g_wakeWrite = -1;
SignalEndAction g_action = nullptr;
bool g_lineSignalsInstalled = false;

// The self-pipe wakes a door that is about to sleep in a wait, whenever
// the signal came.
void OnHangup(int) {
    g_hangup = 1;
    SignalWakeMainFlow();
}
void OnTerminate(int) {
    g_terminate = 1;
    SignalWakeMainFlow();
}

void SetHandler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a waiting poll wakes up at once
    sigaction(sig, &action, nullptr);
}

// In the wait, the pipe ends a sleep at once, even for a signal that came
// just before it began.
int WatchPipe(pollfd* fds, int max, int*) {
    if (g_wakeRead < 0 || max < 1) return 0;
    fds[0] = {g_wakeRead, POLLIN, 0};
    return 1;
}
bool ServePipe(const pollfd* fds, int count) { return count > 0 && fds[0].revents != 0; }
constexpr WaitSource kPipeSource{WatchPipe, ServePipe};

}  // namespace

int SignalWakeFd() {
    if (g_wakeRead < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;  // then EINTR alone wakes a wait
        g_wakeWrite = fds[1];
        g_wakeRead = fds[0];
        JoinWait(&kPipeSource);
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


bool HangupSignalled() { return g_hangup != 0; }

bool TerminateRequested() { return g_terminate != 0; }

void InstallLineSignals() {
    SignalWakeFd();  // before any handler could write to it
    SetHandler(SIGHUP, OnHangup);
    SetHandler(SIGTERM, OnTerminate);
    // A peer that closed shows as a hang-up on the next write, not a signal.
    SetHandler(SIGPIPE, SIG_IGN);
    g_lineSignalsInstalled = true;
    // Started with them blocked, the door could never be stopped; one that
    // came meanwhile is handled now, as one that comes later.
    sigset_t ours;
    sigemptyset(&ours);
    sigaddset(&ours, SIGHUP);
    sigaddset(&ours, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &ours, nullptr);
}

bool LineSignalsInstalled() { return g_lineSignalsInstalled; }

void SuspendLineSignals() {
    if (!g_lineSignalsInstalled) return;
    SetHandler(SIGHUP, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    SetHandler(SIGPIPE, SIG_DFL);
}

void ResumeLineSignals() {
    if (g_lineSignalsInstalled) InstallLineSignals();
}

void ClearLineSignals() {
    g_hangup = 0;
    g_terminate = 0;
    SignalWakeDrain();
}

}  // namespace platform
