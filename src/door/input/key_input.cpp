// The key routine: one poll of both key sources with the session's
// supervision, the sysop's local keys, and the idle wait when nothing came.
#include "door/input/key_input.h"

#include <cstring>
#include <string_view>

#include "comm/port.h"
#include "core/control_chars.h"
#include "door/input/color_write.h"
#include "door/input/key_wait.h"
#include "door/input/sysop_chat.h"
#include "door/session/clocks.h"
#include "door/session/door_session.h"
#include "door/session/session_state.h"
#include "door/session/status_line.h"
#include "platform/bios/ticks.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"

NavigationFlags Navigation;
bool ChatActive = false;

namespace {

constexpr int32_t kWarningSeconds = 120;
constexpr int16_t kTimeStep = 300;
constexpr std::string_view kWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";
// The two characters after a caller's ESC get about a second to arrive; a
// lone ESC (the caller pressed the key itself) is then returned as it is.
constexpr uint32_t kEscapeWaitTicks = 19;
// A second is 18.2 ticks: the refresh is due once 19 ticks have passed.
constexpr uint32_t kRefreshTicks = 19;
constexpr double kMillisPerTick = 65536.0 * 1000.0 / 1193182.0;
constexpr uint8_t kScreenBottom = 25;

// Scan codes of the sysop's keys on the local keyboard.
enum SysopScan : uint8_t {
    ScanAltQ = 0x10,
    ScanAltA = 0x1E,
    ScanAltS = 0x1F,
    ScanAltF = 0x21,
    ScanAltH = 0x23,
    ScanAltX = 0x2D,
    ScanAltC = 0x2E,
    ScanF1 = 0x3B,
    ScanF10 = 0x44,
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanPgUp = 0x49,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
    ScanPgDn = 0x51,
    ScanShiftF1 = 0x54,  // Shift-F1..F10 then Ctrl-F1..F10: macros 0..19
    ScanCtrlF10 = 0x67,
};

struct KeyInputState {
    bool tookInput = false;  // this poll took a byte from either source
};
KeyInputState g;

using NavigationFlag = bool NavigationFlags::*;

// The caller's ESC pairs: "[" and the letter.
struct EscapePair {
    char letter;
    NavigationFlag flag;
};
constexpr EscapePair kEscapePairs[] = {
    {'A', &NavigationFlags::KeyUp},   {'B', &NavigationFlags::KeyDown}, {'D', &NavigationFlags::KeyLeft},
    {'C', &NavigationFlags::KeyRight}, {'H', &NavigationFlags::KeyHome}, {'K', &NavigationFlags::KeyEnd},
};

uint32_t TicksSince(uint32_t tick) {
    int64_t diff = static_cast<int64_t>(platform::BiosDayTicks()) - tick;
    if (diff < 0) diff += platform::kTicksPerDay;  // past midnight
    return static_cast<uint32_t>(diff);
}

void Sleep(uint32_t millis) { KeyIdleWait(millis == 0 ? 1 : millis); }

uint32_t MillisForTicks(uint32_t ticks) { return static_cast<uint32_t>(ticks * kMillisPerTick) + 1; }

bool StatusShown() { return Session.DoorInfo.StatusLineOn(); }
bool HasCaller() { return !Session.DoorInfo.LocalSession() && Session.Port != nullptr; }

[[noreturn]] void CarrierGone() {
    Session.DoorInfo.SetCarrierLost(true);
    DoorEndSession();
}

// The ways the line ends a session: a hang-up signal or a dropped carrier is
// the caller gone; a terminate signal is the BBS stopping the door, as the
// sysop's hang-up key does. An interrupt or quit signal ends the program.
void SuperviseLine() {
    platform::ActOnInterrupt();
    if (platform::HangupSignalled() || platform::TerminateRequested()) DoorEndOnSignal();
    if (HasCaller() && !PortCarrier(Session.Port)) CarrierGone();
}

// The two characters after a caller's ESC, waited for a bounded time; the
// pair is never returned, a known one sets its flag.
void TakeEscapePair() {
    char pair[2] = {0, 0};
    int got = 0;
    const uint32_t start = platform::BiosDayTicks();
    while (got < 2) {
        SuperviseLine();
        if (PortInputWaiting(Session.Port)) {
            PortReadChar(Session.Port, pair[got++]);
            continue;
        }
        const uint32_t waited = TicksSince(start);
        if (waited >= kEscapeWaitTicks) return;
        Sleep(MillisForTicks(kEscapeWaitTicks - waited));
    }
    if (pair[0] != '[') return;
    for (const EscapePair& e : kEscapePairs)
        if (e.letter == pair[1]) Navigation.*e.flag = true;
}

void RefreshFlags() {
    if (StatusShown()) UpdateStatusLine(StatusFlags);
}

// F10. The cursor keeps its place on the screen where the new window has it.
void ToggleStatusLine(uint8_t) {
    const int x = platform::ConWhereX(), y = platform::ConWhereY();
    if (StatusShown()) {
        Session.DoorInfo.SetStatusLineOn(false);
        platform::ConWindow(1, 1, platform::kScreenCols, kScreenBottom);
        UpdateStatusLine(StatusErase);
        platform::ConGotoXY(x, y + 2);
    } else {
        Session.DoorInfo.SetStatusLineOn(true);
        SetDoorWindow();
        DrawStatusLine();
        platform::ConGotoXY(x, y - 2);
    }
    TrackConsoleCursor();
}

void ToggleCapture(uint8_t) {
    Session.DoorInfo.ToggleCaptureOn();
    if (Session.DoorInfo.CaptureOn()) OpenCaptureFile();
    else CloseCaptureFile();
    RefreshFlags();
}

void ToggleTerminalMode(uint8_t) {
    SetSessionTerminalMode(AnsiTerminal() ? TerminalMode::Ascii : TerminalMode::Ansi);
    RefreshFlags();
}

void ToggleS(uint8_t) { Session.DoorInfo.ToggleFlagS(); RefreshFlags(); }
void ToggleC(uint8_t) { Session.DoorInfo.ToggleFlagC(); RefreshFlags(); }
void ToggleF(uint8_t) { Session.DoorInfo.ToggleFlagF(); RefreshFlags(); }

void ToggleChat(uint8_t) {
    Session.SysopInterrupt = true;
    ChatActive = !ChatActive;
    SysopChat();
    Session.SysopInterrupt = true;
}

void HangUp(uint8_t) { DoorEndSession("the sysop hung up"); }
void MoreTime(uint8_t) { AdjustTimeLeft(kTimeStep); }
void LessTime(uint8_t) { AdjustTimeLeft(-kTimeStep); }

void SendMacro(uint8_t scan) {
    DoorWriteColor(Session.NodeConfig.SysopMacros(scan - ScanShiftF1));
    Session.SysopInterrupt = true;
}

template <NavigationFlag flag>
void Cursor(uint8_t) {
    Navigation.*flag = true;
}

struct SysopKey {
    uint8_t first, last;  // a range of scan codes
    void (*action)(uint8_t scan);
};
constexpr SysopKey kSysopKeys[] = {
    {ScanF1, ScanF1, ToggleChat},
    {ScanF10, ScanF10, ToggleStatusLine},
    {ScanAltQ, ScanAltQ, ToggleCapture},
    {ScanAltA, ScanAltA, ToggleTerminalMode},
    {ScanAltS, ScanAltS, ToggleS},
    {ScanAltC, ScanAltC, ToggleC},
    {ScanAltF, ScanAltF, ToggleF},
    {ScanAltH, ScanAltH, HangUp},
    {ScanAltX, ScanAltX, HangUp},
    {ScanPgUp, ScanPgUp, MoreTime},
    {ScanPgDn, ScanPgDn, LessTime},
    {ScanUp, ScanUp, Cursor<&NavigationFlags::KeyUp>},
    {ScanDown, ScanDown, Cursor<&NavigationFlags::KeyDown>},
    {ScanLeft, ScanLeft, Cursor<&NavigationFlags::KeyLeft>},
    {ScanRight, ScanRight, Cursor<&NavigationFlags::KeyRight>},
    {ScanHome, ScanHome, Cursor<&NavigationFlags::KeyHome>},
    {ScanEnd, ScanEnd, Cursor<&NavigationFlags::KeyEnd>},
    {ScanShiftF1, ScanCtrlF10, SendMacro},
};

void SysopKeyPressed(uint8_t scan) {
    for (const SysopKey& k : kSysopKeys)
        if (scan >= k.first && scan <= k.last) return k.action(scan);
}

char CallerKey() {
    if (!HasCaller() || !PortInputWaiting(Session.Port)) return 0;
    char key = 0;
    PortReadChar(Session.Port, key);
    g.tookInput = true;
    Session.LastKeyLocal = false;
    if (key == kEsc) TakeEscapePair();
    return key;
}

// A local key replaces a caller's key of the same poll.
char LocalKey(char key) {
    if (!platform::KeyPressed()) return key;
    key = static_cast<char>(platform::ReadKey());
    g.tookInput = true;
    Session.LastKeyLocal = true;
    if (key == kEsc && ChatActive) {
        Session.SysopInterrupt = true;
        ChatActive = false;
        SysopChat();
    } else if (key == 0 && platform::KeyPressed()) {
        SysopKeyPressed(platform::ReadKey());
    }
    return key;
}

void WatchTime() {
    const int32_t left = TimeLeft();
    if (left <= 0) DoorEndSession("time used up");
    if (left <= kWarningSeconds && !Session.TimeWarningGiven) {
        Session.TimeWarningGiven = true;
        DoorWriteColor(kWarning);
    }
    if (left > kWarningSeconds && Session.TimeWarningGiven) Session.TimeWarningGiven = false;
    if (IdleTimeLeft() <= 0) DoorEndSession("idle too long");
    if (RefreshTimeLeft() <= 0) {
        if (StatusShown()) UpdateStatusLine(StatusClock);
        Session.StatusRefreshTick = platform::BiosDayTicks();
    }
}

// Nothing came (both sources were just asked): sleep until input, a signal,
// or the next refresh is due. False when there is no reason to sleep (a
// signal waits to be acted on, or the refresh is due now).
bool WaitForSomething() {
    if (platform::HangupSignalled() || platform::TerminateRequested()) return false;
    const uint32_t since = TicksSince(Session.StatusRefreshTick);
    if (since >= kRefreshTicks) return false;
    platform::ScreenRefresh();
    Sleep(MillisForTicks(kRefreshTicks - since));
    return true;
}

// The line's state, then a key from each source (a local key wins).
char LookForKey() {
    SuperviseLine();
    return LocalKey(CallerKey());
}

enum class PollWait : uint8_t { IdleWhenEmpty, Never };

char Poll(PollWait wait) {
    Navigation = NavigationFlags{};
    Session.SysopInterrupt = false;
    g.tookInput = false;
    char key = LookForKey();
    // The wait belongs to the poll: what woke it (a key, a signal, a carrier
    // loss) is seen by this same call, and the echo of the last key (queued
    // since the last poll) goes out at the start of the wait.
    if (wait == PollWait::IdleWhenEmpty && !g.tookInput && WaitForSomething()) key = LookForKey();
    if (key != 0) Session.LastKeyTick = platform::BiosDayTicks();
    WatchTime();
    return key;
}

}  // namespace

char DoorReadKey() { return Poll(PollWait::IdleWhenEmpty); }

char DoorPollKey() { return Poll(PollWait::Never); }

void DoorSupervise() {
    SuperviseLine();
    WatchTime();
}

void DoorSysopKey(uint8_t scan) { SysopKeyPressed(scan); }

void AdjustTimeLeft(int16_t seconds) {
    int64_t left = int64_t{Session.DoorInfo.SecondsLeft()} + seconds;
    if (left > INT32_MAX) left = INT32_MAX;
    if (left < INT32_MIN) left = INT32_MIN;
    Session.DoorInfo.SetSecondsLeft(static_cast<int32_t>(left));
    if (StatusShown()) UpdateStatusLine(StatusClock);
}

void KeyInputReset() {
    g = KeyInputState{};
    Navigation = NavigationFlags{};
    ChatActive = false;
}
