// The listen: wait: the listener joins the program's wait for as long as it
// runs, so the signal pipe, the keyboard, the seat and the cards wake it too.
#include "platform/pump/caller_wait.h"

#include <poll.h>

#include <cstdint>
#include <string>

#include "core/control_chars.h"
#include "platform/host/signals.h"
#include "platform/host/wait.h"
#include "platform/pump/pump.h"
#include "platform/screen/local_message.h"
#include "platform/screen/video_memory.h"

namespace platform {
namespace {

constexpr uint8_t kAltHScan = 0x23;

struct ListenerWait {
    int fd = -1;
    bool called = false;
};

ListenerWait g;

int WatchListener(pollfd* fds, int max, int*) {
    if (g.fd < 0 || max < 1) return 0;
    fds[0] = {g.fd, POLLIN, 0};
    return 1;
}

bool ServeListener(const pollfd* fds, int count) {
    if (count > 0 && (fds[0].revents & POLLIN)) g.called = true;
    return g.called;
}

constexpr WaitSource kListenerSource{WatchListener, ServeListener};

// Takes the keys waiting now; true when the sysop pressed Alt-H or Esc among
// them (the keys that stop a wait before the session has begun; the others
// are dropped).
bool StopKeyPressed() {
    bool stop = false;
    while (KeyPressed()) {
        const uint8_t key = ReadKey();
        if (key == kEsc) stop = true;
        if (key == 0 && KeyPressed() && ReadKey() == kAltHScan) stop = true;
    }
    return stop;
}

// Why the wait ended without a caller; empty while it goes on.
std::string Stopped() {
    ActOnInterrupt();
    if (TerminateRequested() || HangupSignalled()) return "the wait for a telnet caller was ended by a signal";
    if (StopKeyPressed()) return "the sysop ended the wait for a telnet caller";
    return {};
}

}  // namespace

bool WaitForCaller(HostLine& line) {
    const int port = line.ListenPort();
    if (port == 0) return true;
    // The sysop sees the wait on the local screen (standard error headless),
    // and how to call: the line stays while the door waits, where a hint
    // printed before the door started is gone with the screen's first draw.
    const std::string where = "127.0.0.1:" + std::to_string(port);
    LocalMessage("Waiting for a telnet caller on " + where + "\r\nCall the door from another terminal:  telnet 127.0.0.1 " +
                 std::to_string(port));
    ScreenRefresh();
    std::string why;
    for (;;) {
        why = Stopped();
        if (!why.empty()) break;
        g = ListenerWait{line.ListenFd(), false};
        JoinWait(&kListenerSource);
        WaitOnce(-1);
        LeaveWait(&kListenerSource);
        if (!g.called) continue;
        const int taken = line.TakeCaller(&why);
        if (taken > 0) return true;
        if (taken < 0) break;
    }
    line.EndCallerWait(why);
    return false;
}

std::unique_ptr<HostLine> OpenCallerLine(int comNumber) {
    std::unique_ptr<HostLine> line = OpenHostLine(comNumber);
    if (line && !WaitForCaller(*line)) line.reset();
    return line;
}

}  // namespace platform
