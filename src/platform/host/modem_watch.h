#pragma once
// A serial device's modem inputs watched while the door sleeps. The device is
// opened with CLOCAL, so a carrier drop wakes no poll by itself: a small
// thread blocks in the driver's wait for a modem-line change (TIOCMIWAIT) and
// writes a byte to a pipe the idle wait polls. The thread takes no signal but
// the one that stops it, so the program's handlers run in the main flow.
#include <pthread.h>

#include <atomic>

namespace platform {

// The driver's wait: returns 0 after one of the lines changed, -1 with errno
// (EINTR when a signal came, ENOTTY or EINVAL when the driver has no such
// wait, EIO when the device is gone).
using ModemChangeWait = int (*)(int fd, int lines);

class ModemWatch {
public:
    // Starts watching fd's carrier, DSR, CTS and ring indicator.
    ModemWatch(int fd, ModemChangeWait wait);
    // Stops the thread and waits for it to end.
    ~ModemWatch();
    ModemWatch(const ModemWatch&) = delete;
    ModemWatch& operator=(const ModemWatch&) = delete;

    // True while the thread watches; false when it could not start or has
    // ended (the driver refused the wait or the device went away) and that
    // end was taken by TakeWake.
    bool Watching() const { return running_; }
    // Readable after a change (or the thread's end); -1 unless Watching.
    int WakeFd() const { return running_ ? wakeRead_ : -1; }
    // After WakeFd polled readable: empties the pipe, and where the thread
    // has ended joins it, so Watching turns false. True: look at the lines.
    bool TakeWake();

private:
    static void* Run(void* self);
    void Wake();
    void Drain();
    void Stop();

    int fd_;
    ModemChangeWait wait_;
    int wakeRead_ = -1, wakeWrite_ = -1;
    pthread_t thread_{};
    bool running_ = false;            // the main flow's view: a thread to join
    std::atomic<bool> stop_{false};   // the main flow asks the thread to end
    std::atomic<bool> ended_{false};  // the thread has left its loop
};

}  // namespace platform
