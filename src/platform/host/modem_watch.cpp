#include "platform/host/modem_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int kWatchedLines = TIOCM_CD | TIOCM_DSR | TIOCM_CTS | TIOCM_RNG;
// How long the stop waits for the thread before it sends the signal again.
constexpr int kStopRetryMillis = 5;

// Sent to the thread only, to break its wait; the handler does nothing, and
// without SA_RESTART the driver's wait returns EINTR.
int StopSignal() { return SIGRTMIN + 1; }
void OnStopSignal(int) {}

void InstallStopHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return sigaction(StopSignal(), &action, nullptr) == 0;
    }();
    (void)installed;
}

}  // namespace

ModemWatch::ModemWatch(int fd, ModemChangeWait wait) : fd_(fd), wait_(wait) {
    if (!wait_) return;
    int ends[2];
    // Close-on-exec: a child program never holds the pipe.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    InstallStopHandler();
    // The thread starts with every signal blocked, so none can land in it
    // before it unblocks the stop signal alone.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    running_ = pthread_create(&thread_, nullptr, Run, this) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!running_) Stop();
}

ModemWatch::~ModemWatch() { Stop(); }

void* ModemWatch::Run(void* self) {
    auto* watch = static_cast<ModemWatch*>(self);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, StopSignal());
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    // A change between two waits is not reported by the next one; the
    // card's own look at the lines (at least once a second at a prompt) is
    // what still catches it.
    while (!watch->stop_.load(std::memory_order_acquire)) {
        if (watch->wait_(watch->fd_, kWatchedLines) == 0) {
            watch->Wake();
            continue;
        }
        if (errno == EINTR) continue;
        // Refused (this driver has no such wait) or the device is gone: the
        // line looks at its lines on a timer from now on.
        break;
    }
    watch->ended_.store(true, std::memory_order_release);
    watch->Wake();
    return nullptr;
}

void ModemWatch::Drain() {
    char bytes[64];
    while (read(wakeRead_, bytes, sizeof bytes) > 0) {
    }
}

void ModemWatch::Wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    if (write(wakeWrite_, &byte, 1) < 0) return;
}

bool ModemWatch::TakeWake() {
    if (!running_) return false;
    Drain();
    if (ended_.load(std::memory_order_acquire)) Stop();  // it ended by itself
    return true;
}

void ModemWatch::Stop() {
    if (running_) {
        stop_.store(true, std::memory_order_release);
        // The signal can arrive just before the thread enters the driver's
        // wait and be spent on nothing: it is sent again until the thread
        // has left its loop (it writes to the pipe as it does).
        while (!ended_.load(std::memory_order_acquire)) {
            pthread_kill(thread_, StopSignal());
            pollfd end{wakeRead_, POLLIN, 0};
            if (poll(&end, 1, kStopRetryMillis) > 0) Drain();
        }
        pthread_join(thread_, nullptr);
        running_ = false;
    }
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
}

}  // namespace platform
