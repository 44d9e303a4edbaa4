// A child door on a terminal of its own, relayed through the session port
// while the session is supervised; or, on request, on the caller's line.
#include "door/input/door_child.h"

#include <cstdint>
#include <cstring>

#include "comm/port.h"
#include "core/control_chars.h"
#include "door/input/key_input.h"
#include "door/output/ansi_interpreter.h"
#include "door/output/color_writer.h"
#include "door/session/door_session.h"
#include "door/session/session_state.h"
#include "door/session/status_line.h"
#include "platform/bios/ticks.h"
#include "platform/dos/child.h"
#include "platform/host/env.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"

namespace {

constexpr uint16_t kDrainTicks = 100;
constexpr uint32_t kLookMillis = 20;
// The child's output is taken in pieces no larger than the session port's
// output buffer.
constexpr std::size_t kOutputPiece = 1000;
// The caller's window is looked at this often while the child runs.
constexpr uint32_t kWindowLookTicks = 5;
constexpr std::size_t kInputPiece = 64;
// The longest sleep between two looks at the session's clocks.
constexpr uint32_t kIdleMillis = 250;
constexpr uint16_t kDefaultCols = 80, kDefaultRows = 25;

// Scan codes the relay treats itself; every other extended key is the
// sysop's key as at a prompt.
enum RelayScan : uint8_t {
    ScanAltH = 0x23,
    ScanAltX = 0x2D,
    ScanF1 = 0x3B,  // chat needs the line the child has: not while it runs
};

// The sysop's cursor keys reach the child as a caller's terminal sends them.
struct CursorKey {
    uint8_t scan;
    char final;
};
constexpr CursorKey kCursorKeys[] = {
    {0x48, 'A'}, {0x50, 'B'}, {0x4D, 'C'}, {0x4B, 'D'}, {0x47, 'H'}, {0x4F, 'K'},
};

struct RelayState {
    // Keys taken from the caller or the sysop that the child's terminal has
    // not taken yet.
    uint8_t pending[kInputPiece * 2] = {};
    std::size_t pendingCount = 0;
    uint16_t cols = kDefaultCols, rows = kDefaultRows;
    bool lastWasCr = false;  // the last byte relayed to the caller
    uint32_t windowLookTick = 0;
};
RelayState g;

bool CallerOnPort() { return !Session.DoorInfo.LocalSession() && Session.Port != nullptr; }

bool DirectWay() {
    const std::string way = platform::GetEnv("PELZO_CHILD_LINE");
    return way == "direct" || way == "DIRECT";
}

int ComNumber() { return Session.NodeConfig.ComPort() >= 1 ? Session.NodeConfig.ComPort() : 1; }

// The caller's window where the line reports one, else 80 x 25.
void CallerWindow(uint16_t* cols, uint16_t* rows) {
    if (!CallerOnPort() || !platform::CardLineWindow(Session.Port->BaseAddress, cols, rows)) {
        *cols = kDefaultCols;
        *rows = kDefaultRows;
    }
}

void Activity() { Session.LastKeyTick = platform::BiosDayTicks(); }

// Queues keys for the child; false when there is no room (the rest waits at
// its source).
bool QueueForChild(const uint8_t* keys, std::size_t n) {
    if (g.pendingCount + n > sizeof g.pending) return false;
    for (std::size_t i = 0; i < n; ++i) g.pending[g.pendingCount++] = keys[i];
    return true;
}

// True when the child's terminal took something.
bool PushPending() {
    if (g.pendingCount == 0) return false;
    const std::size_t took = platform::ChildInput(g.pending, g.pendingCount);
    for (std::size_t i = took; i < g.pendingCount; ++i) g.pending[i - took] = g.pending[i];
    g.pendingCount -= took;
    return took > 0;
}

// The child's output to the caller and the local screen, as much as the
// port has room for. True when a whole piece came, so more may wait: a
// shorter read emptied the terminal, and the wait's poll finds the next
// bytes without another read that comes back empty.
bool RelayOutput() {
    std::size_t room = kOutputPiece;
    if (CallerOnPort()) room = std::min<std::size_t>(room, PortOutFree(Session.Port));
    // A lone LF becomes CR LF while the child's terminal is in its usual
    // mode, as a terminal would show it: half the room for the worst case.
    const std::size_t want = room / 2;
    platform::ChildPauseOutput(want == 0);
    if (want == 0) return false;
    uint8_t piece[kOutputPiece];
    const std::size_t got = platform::ChildOutput(piece, want);
    if (got == 0) return false;
    // The terminal's mode is asked only where it matters.
    const bool cook = std::memchr(piece, '\n', got) != nullptr && platform::ChildCooksOutput();
    char out[kOutputPiece * 2];
    std::size_t n = 0;
    for (std::size_t i = 0; i < got; ++i) {
        const char c = static_cast<char>(piece[i]);
        if (cook && c == '\n' && !g.lastWasCr) out[n++] = '\r';
        out[n++] = c;
        g.lastWasCr = c == '\r';
    }
    const std::string_view bytes(out, n);
    RemoteWriteAsIs(bytes);
    // The end of a burst (an echo) must not wait for the next sleep to
    // leave; within a burst the card gathers the pieces.
    if (got < want) platform::MachinePushOutput();
    AnsiWriteText(bytes);
    return got == want;
}

// The caller's keys for the child. True when keys were left in the port: a
// whole piece was taken, or the child has not taken the last ones yet.
bool RelayCallerKeys() {
    if (!CallerOnPort()) return false;
    if (g.pendingCount > 0) return PortInputWaiting(Session.Port);
    uint8_t keys[kInputPiece];
    std::size_t n = 0;
    while (n < kInputPiece && PortInputWaiting(Session.Port)) {
        char c = 0;
        PortReadChar(Session.Port, c);
        keys[n++] = static_cast<uint8_t>(c);
    }
    if (n == 0) return false;
    Session.LastKeyLocal = false;
    Activity();
    QueueForChild(keys, n);
    return n == kInputPiece;
}

// An extended key of the sysop's: the hang-up keys end the child and the
// session, cursor keys go to the child, the rest act as at a prompt.
void SysopExtendedKey(uint8_t scan) {
    if (scan == ScanAltH || scan == ScanAltX) DoorEndSession();
    if (scan == ScanF1) return;
    for (const CursorKey& k : kCursorKeys) {
        if (k.scan != scan) continue;
        const uint8_t sequence[3] = {static_cast<uint8_t>(kEsc), '[', static_cast<uint8_t>(k.final)};
        QueueForChild(sequence, sizeof sequence);
        Activity();
        return;
    }
    DoorSysopKey(scan);
}

// The sysop's keys. True when keys were left for want of room (a cursor key
// takes three).
bool RelayLocalKeys() {
    while (platform::KeyPressed()) {
        if (g.pendingCount + 3 > sizeof g.pending) return true;
        const uint8_t key = platform::ReadKey();
        Session.LastKeyLocal = true;
        if (key == 0) {
            if (platform::KeyPressed()) SysopExtendedKey(platform::ReadKey());
            continue;
        }
        QueueForChild(&key, 1);
        Activity();
    }
    return false;
}

void FollowCallerWindow() {
    const uint32_t now = platform::BiosDayTicks();
    if (now - g.windowLookTick < kWindowLookTicks) return;
    g.windowLookTick = now;
    uint16_t cols = kDefaultCols, rows = kDefaultRows;
    CallerWindow(&cols, &rows);
    if (cols == g.cols && rows == g.rows) return;
    g.cols = cols;
    g.rows = rows;
    platform::ChildTerminalResize(cols, rows);
}

// The door's screen and line after the child: the status line drawn afresh,
// the interpreter and the caller's colours known to start over.
void TakeBack() {
    platform::ChildDone();
    ResetAnsi();
    Session.LastBackground = 0;  // the child may have left any colour
    if (Session.DoorInfo.StatusLineOn()) DrawStatusLine();
    TrackConsoleCursor();
}

bool RunOnTerminal(std::string_view program, std::string_view commandTail, std::string* why) {
    g = RelayState{};
    CallerWindow(&g.cols, &g.rows);
    platform::ChildTerminalSetup setup;
    setup.comNumber = ComNumber();
    setup.cols = g.cols;
    setup.rows = g.rows;
    setup.term = AnsiTerminal() ? "ansi" : "dumb";
    if (!platform::StartChildOnTerminal(program, commandTail, setup, why)) return false;
    while (platform::ChildActive()) {
        DoorSupervise();
        // A key goes to the child as soon as it is read, the child's answer
        // to the caller in the same pass. Another pass comes at once only
        // where more is known to wait and the last one moved something;
        // otherwise the wait's poll tells, on every source at once.
        bool keysLeft = RelayCallerKeys();
        keysLeft |= RelayLocalKeys();
        bool busy = PushPending() && keysLeft;
        busy |= RelayOutput();
        if (!busy) FollowCallerWindow();
        if (!busy && platform::ChildActive()) {
            platform::ScreenRefresh();
            platform::IdleWait(kIdleMillis);
        }
    }
    TakeBack();
    return true;
}

bool RunDirect(std::string_view program, std::string_view commandTail, std::string* why) {
    if (CallerOnPort()) PortDrain(Session.Port, kDrainTicks);
    const bool started = platform::RunChildProgram(program, commandTail, why);
    // A moment for the line to tell what happened to it meanwhile (a hang-up
    // shows at once; with nothing to tell this is the whole wait).
    platform::IdleWait(kLookMillis);

    // A caller who hung up during the run, or a signal to the door: the rest
    // of the script would go to no one, so the session ends now as the key
    // routine would end it.
    platform::ActOnInterrupt();
    if (platform::HangupSignalled() || (CallerOnPort() && !PortCarrier(Session.Port))) {
        Session.DoorInfo.SetCarrierLost(true);
        DoorEndSession();
    }
    if (platform::TerminateRequested()) DoorEndSession();
    return started;
}

}  // namespace

bool DoorRunChild(std::string_view program, std::string_view commandTail, std::string* why) {
    return DirectWay() ? RunDirect(program, commandTail, why) : RunOnTerminal(program, commandTail, why);
}
