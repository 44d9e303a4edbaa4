// The terminal display: the virtual screen drawn on the local terminal with
// ncursesw. Only cells that changed since the last draw are handed to curses
// (a shadow copy of what the terminal shows), and curses keeps its own
// optimisation for scrolled regions. The terminal stays on its normal screen
// (no alternate screen), so the last local screen can be read after the end.
#include "platform/screen/display.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>
#include <clocale>
#include <langinfo.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/constinit.h"
#include "platform/host/cp437.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "platform/host/file_io.h"
#include "platform/host/wait.h"
#include "platform/screen/caller_line.h"
#include "platform/screen/console.h"
#include "platform/screen/display_internal.h"
#include "platform/screen/terminal_keys.h"
#include "platform/screen/video_memory.h"

namespace platform {
namespace {

constexpr int kCellBytes = kScreenCols * kScreenRows * 2;
// Catch up with a burst of output at most this often, and look at the clock
// only every so many changes.
constexpr auto kBurstRedrawInterval = std::chrono::milliseconds(40);
constexpr int kChangesPerClockLook = 32;
// A lone Esc is told from the start of a key sequence after this long.
constexpr int kEscDelayMillis = 25;

// PC colour number (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// The low three bits are the colour; the bright bit is drawn another way.
short CursesColour(int pc) { return kPcToCurses[pc & 7]; }

enum class ColourMode { None, Eight, Sixteen };

struct DisplayState {
    bool attached = false;
    bool suspended = false;
    bool keys = false;         // key input from this terminal
    bool keysGone = false;     // the terminal hung up: its keys are watched no more
    bool ownFiles = false;     // out/in opened here (not stdout/stdin)
    bool exitHandlerSet = false;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    int inFd = -1;
    ColourMode colours = ColourMode::None;
    std::array<uint8_t, kCellBytes> shadow{};
    std::array<bool, kScreenRows> rowStale{};  // shadow row unknown: draw all of it
    bool shadowValid = false;
    uint64_t drawnGeneration = 0;
    int bellsSounded = 0;
    int cursorMode = -1;  // as last given to curs_set
    int pendingChanges = 0;
    std::chrono::steady_clock::time_point lastDraw{};
    // A note for the sysop that would garble the screen now: written on
    // standard error once the display has let go of the terminal.
    std::string noteAfterEnd;
    std::string footer;
    bool footerDrawn = true;  // nothing to draw yet
    bool footerShown = false;
};

PELZO_CONSTINIT DisplayState g;

// Screen rows count from 1 here, as the scroll hints give them.
bool& RowStale(int row) { return g.rowStale[static_cast<std::size_t>(row - 1)]; }

// --- Drawing ----------------------------------------------------------------

// With eight colours the bright half comes from bold. The common 8-colour
// descriptions (xterm, linux, screen) offer 64 pairs, pair 0 among them, so
// pair 0 is made light grey on black, the PC's usual cell, and the other 63
// combinations take pairs 1 to 63. Curses takes pair 0 for the terminal's
// own colours after a reset, which on a light terminal shows that cell in
// the terminal's colours now and then: still readable, and far better than
// no colours at all.
constexpr int kEightColourPairs = 8 * 8;
constexpr int kLightGreyOnBlack = 7 * 8 + 0;
short EightColourPair(int fg, int bg) {
    return static_cast<short>(((fg & 7) * 8 + bg + kEightColourPairs - kLightGreyOnBlack) % kEightColourPairs);
}

void SetupColours() {
    g.colours = ColourMode::None;
    if (!has_colors() || start_color() == ERR) return;
    const bool sixteen = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    if (sixteen) {
        // Also keeps curses from blanking the terminal's last line at the end.
        use_default_colors();
        for (int fg = 0; fg < 16; ++fg) {
            short fgColour = static_cast<short>(CursesColour(fg) + ((fg & 8) ? 8 : 0));
            for (int bg = 0; bg < 8; ++bg) init_pair(static_cast<short>(1 + fg * 8 + bg), fgColour, CursesColour(bg));
        }
        g.colours = ColourMode::Sixteen;
        return;
    }
    if (COLORS < 8 || COLOR_PAIRS < kEightColourPairs) return;
    if (assume_default_colors(COLOR_WHITE, COLOR_BLACK) == ERR) return;
    for (int fg = 0; fg < 8; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            const short pair = EightColourPair(fg, bg);
            if (pair != 0) init_pair(pair, CursesColour(fg), CursesColour(bg));
        }
    g.colours = ColourMode::Eight;
}

// Pair 0 as the terminal's own colours while curses is out of the way: with
// a pair 0 of its own curses blanks the last line as it leaves. It is taken
// back before the screen is deleted, which otherwise keeps a pair of curses'.
void LeaveEightColourPairZero() {
    if (g.colours == ColourMode::Eight) use_default_colors();
}
void TakeEightColourPairZero() {
    if (g.colours == ColourMode::Eight) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
}

void AttrFor(uint8_t pcAttr, attr_t* attrs, short* pair) {
    const int fg = pcAttr & 0x0F, bg = (pcAttr >> 4) & 0x07;
    attr_t a = (pcAttr & 0x80) ? A_BLINK : A_NORMAL;
    short p = 0;
    switch (g.colours) {
        case ColourMode::Sixteen:
            p = static_cast<short>(1 + fg * 8 + bg);
            break;
        case ColourMode::Eight:
            p = EightColourPair(fg, bg);
            if (fg & 8) a |= A_BOLD;
            break;
        case ColourMode::None:
            if (fg & 8) a |= A_BOLD;
            if (bg != 0) a |= A_REVERSE;
            break;
    }
    *attrs = a;
    *pair = p;
}

void DrawCell(int row0, int col0, uint8_t ch, uint8_t attr) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
    attr_t a;
    short pair;
    AttrFor(attr, &a, &pair);
    cchar_t cell;
    setcchar(&cell, text, a, pair, nullptr);
    mvwadd_wch(stdscr, row0, col0, &cell);
}

// Scrolls taken over by the terminal: curses' copy of the screen and the
// shadow move alike, so only the rows that came in need drawing.
void ApplyScrollHints(int rows) {
    ScrollHint hints[kMaxScrollHints];
    const int n = ScreenTakeScrollHints(hints);
    if (!g.shadowValid) return;
    if (n < 0) {
        g.rowStale.fill(true);
        return;
    }
    constexpr int rowBytes = kScreenCols * 2;
    for (int i = 0; i < n; ++i) {
        const ScrollHint& h = hints[i];
        const int height = h.bottom - h.top + 1;
        if (h.bottom > rows || h.count >= height) {
            for (int r = h.top; r <= h.bottom && r <= kScreenRows; ++r) RowStale(r) = true;
            continue;
        }
        wsetscrreg(stdscr, h.top - 1, h.bottom - 1);
        scrollok(stdscr, TRUE);
        wscrl(stdscr, h.count);
        scrollok(stdscr, FALSE);
        wsetscrreg(stdscr, 0, LINES - 1);
        uint8_t* base = g.shadow.data();
        std::memmove(base + (h.top - 1) * rowBytes, base + (h.top - 1 + h.count) * rowBytes,
                     static_cast<std::size_t>(height - h.count) * rowBytes);
        for (int r = h.top; r < h.top + height - h.count; ++r) RowStale(r) = RowStale(r + h.count);
        for (int r = h.bottom - h.count + 1; r <= h.bottom; ++r) RowStale(r) = true;
    }
}

// The footer in reverse video on the line below the screen, when there is
// one; an empty footer clears that line.
void DrawFooter() {
    g.footerDrawn = true;
    if (LINES <= kScreenRows || (g.footer.empty() && !g.footerShown)) return;
    g.footerShown = !g.footer.empty();
    wattrset(stdscr, g.footer.empty() ? A_NORMAL : A_REVERSE);
    mvwaddnstr(stdscr, kScreenRows, 0, g.footer.c_str(), COLS);
    wattrset(stdscr, A_NORMAL);
    wclrtoeol(stdscr);
}

void Draw() {
    const uint8_t* cells = ScreenCells();
    const int rows = LINES < kScreenRows ? LINES : kScreenRows;
    const int cols = COLS < kScreenCols ? COLS : kScreenCols;
    constexpr int rowBytes = kScreenCols * 2;
    ApplyScrollHints(rows);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* now = cells + r * rowBytes;
        uint8_t* was = g.shadow.data() + r * rowBytes;
        const bool known = g.shadowValid && !RowStale(r + 1);
        if (known && std::memcmp(now, was, rowBytes) == 0) continue;
        for (int c = 0; c < cols; ++c) {
            if (known && now[2 * c] == was[2 * c] && now[2 * c + 1] == was[2 * c + 1]) continue;
            DrawCell(r, c, now[2 * c], now[2 * c + 1]);
        }
        std::memcpy(was, now, rowBytes);
        RowStale(r + 1) = false;
    }
    if (!g.footerDrawn || !g.shadowValid) DrawFooter();
    g.shadowValid = true;

    if (ConBellCount() != g.bellsSounded) {
        g.bellsSounded = ConBellCount();
        beep();
    }
    int row0 = 0, col0 = 0;
    ScreenCursor(&row0, &col0);
    const bool visible = ScreenCursorVisible() && row0 < rows && col0 < cols;
    if (visible) wmove(stdscr, row0, col0);
    const int mode = visible ? 1 : 0;
    if (mode != g.cursorMode && curs_set(mode) != ERR) g.cursorMode = mode;
    leaveok(stdscr, visible ? FALSE : TRUE);
    wrefresh(stdscr);
    g.drawnGeneration = ScreenGeneration();
    g.pendingChanges = 0;
    g.lastDraw = std::chrono::steady_clock::now();
}

// Output through curses' terminal description once curses is out of the way.
int PutOut(int c) { return std::fputc(c, g.out); }

// A string capability of the loaded description; nullptr when it has none
// (absent, or cancelled, which curses answers with -1).
char* StringCapability(const char* name) {
    char* s = tigetstr(name);
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void PlaceCursorAfterEnd(int row0) {
    const char* cup = StringCapability("cup");
    if (!cup) {
        std::fputs("\r\n", g.out);
        return;
    }
    const int screenLines = LINES > 0 ? LINES : kScreenRows;
    if (row0 < screenLines) {
        tputs(tiparm(cup, row0, 0), 1, PutOut);
    } else {
        tputs(tiparm(cup, screenLines - 1, 0), 1, PutOut);
        std::fputs("\r\n", g.out);
    }
}

int LastContentRow() {
    const uint8_t* cells = ScreenCells();
    for (int r = kScreenRows; r >= 1; --r) {
        const uint8_t* p = cells + (r - 1) * kScreenCols * 2;
        for (int c = 0; c < kScreenCols; ++c) {
            uint8_t ch = p[2 * c], attr = p[2 * c + 1];
            bool blankGlyph = ch == ' ' || ch == 0 || ch == 0xFF;
            if (!blankGlyph || (attr & 0x70)) return r;
        }
    }
    return 0;
}

// The capabilities that switch to and from the alternate screen, blanked in
// the loaded description so that curses never sends them again.
void DropAlternateScreen(std::string* exitSequence) {
    for (const char* cap : {"smcup", "rmcup"}) {
        char* s = StringCapability(cap);
        if (!s) continue;
        if (exitSequence && std::strcmp(cap, "rmcup") == 0) *exitSequence = s;
        s[0] = '\0';
    }
}

// Glyphs go out as UTF-8 and typed characters come in as it, whatever
// locale the program was started in.
void UseUtf8Characters() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

// "pelzolog: " from the command line's program name, for lines on
// standard error that may land in a BBS's log among other programs' lines.
std::string ProgramName() {
    std::string name = ParamStr(0);
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? std::string() : name + ": ";
}

// Why the terminal cannot show the screen, or "" when it can. A terminal
// type without a description, or one that cannot place its cursor, cannot.
// (Asked before curses starts: a failed start keeps memory of curses' for
// good.)
std::string WhyTerminalCannotShow(const char* term, FILE* out) {
    if (!term || !*term) return "TERM is not set";
    int error = 0;
    if (setupterm(term, fileno(out), &error) != OK)
        return "TERM=" + std::string(term) + " is unknown to terminfo";
    const bool canPlaceCursor = StringCapability("cup") != nullptr;
    del_curterm(cur_term);
    if (!canPlaceCursor) return "TERM=" + std::string(term) + " cannot place the cursor";
    return {};
}

// A line for the sysop on standard error, as BBSes log a door's complaints;
// never onto the caller's line.
void NoteOnStderr(const std::string& text) {
    if (FdIsCallersLine(STDERR_FILENO)) return;
    std::string line = ProgramName() + text + "\n";
    (void)WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

// Standard error is the terminal the display draws on (then a line written
// there now would be drawn over or break the picture).
bool StderrIsDisplayTerminal() {
    struct stat err {}, out {};
    if (!isatty(STDERR_FILENO) || fstat(STDERR_FILENO, &err) != 0 || fstat(fileno(g.out), &out) != 0) return false;
    return err.st_rdev == out.st_rdev;
}

// A terminal smaller than the PC screen shows its top left corner: the door
// goes on, and the sysop learns why rows or columns are missing.
void NoteSmallTerminal() {
    if (LINES >= kScreenRows && COLS >= kScreenCols) return;
    const std::string note = "the terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                             ", smaller than the door's " + std::to_string(kScreenCols) + "x" +
                             std::to_string(kScreenRows) + " screen: what lies beyond it is not shown";
    if (StderrIsDisplayTerminal()) g.noteAfterEnd = note;
    else NoteOnStderr(note);
}

// In the wait: the terminal's keys end a sleep. A terminal that went away
// is watched no more, so that it cannot wake every sleep from then on.
int WatchKeys(pollfd* fds, int max, int*) {
    const int fd = g.attached && !g.suspended && g.keys ? g.inFd : -1;
    if (fd < 0 || g.keysGone || max < 1) return 0;
    fds[0] = {fd, POLLIN, 0};
    return 1;
}
bool ServeKeys(const pollfd* fds, int count) {
    if (count < 1 || !fds[0].revents) return false;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) g.keysGone = true;
    return true;
}
// Before the door blocks elsewhere, the sysop sees what it showed.
constexpr WaitSource kDisplaySource{WatchKeys, ServeKeys, ScreenRefresh};

bool Attach(FILE* out, FILE* in, bool keys, std::string* whyNot) {
    const char* term = std::getenv("TERM");
    UseUtf8Characters();
    *whyNot = WhyTerminalCannotShow(term, out);
    if (!whyNot->empty()) return false;

    SCREEN* screen = newterm(term, out, in);
    if (!screen) {
        *whyNot = "the terminal (TERM=" + std::string(term) + ") cannot be started";
        return false;
    }
    set_term(screen);
    g.screen = screen;
    g.out = out;
    g.in = in;
    g.keys = keys;
    g.inFd = keys ? fileno(in) : -1;

    // curses queued its switch to the alternate screen at start; let it go
    // out with the first update and switch straight back, then draw on the
    // normal screen from scratch.
    std::string leaveAlternate;
    DropAlternateScreen(&leaveAlternate);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(kEscDelayMillis);
    idlok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    SetupColours();
    DefineTerminalKeys();
    wrefresh(stdscr);
    if (!leaveAlternate.empty()) {
        tputs(leaveAlternate.c_str(), 1, PutOut);
        std::fflush(out);
    }
    clearok(curscr, TRUE);

    g.attached = true;
    g.suspended = false;
    g.shadowValid = false;
    g.cursorMode = -1;
    g.bellsSounded = ConBellCount();
    g.keysGone = false;
    JoinWait(&kDisplaySource);
    if (!g.exitHandlerSet) {
        AddExitHandler(DisplayShutdown);
        g.exitHandlerSet = true;
    }
    Draw();
    return true;
}

}  // namespace

void DisplayInit() {
    if (g.attached) return;
    if (!isatty(STDOUT_FILENO) || StdioLineConfigured() || FdIsCallersLine(STDOUT_FILENO)) return;
    const bool keys = isatty(STDIN_FILENO) && !FdIsCallersLine(STDIN_FILENO);
    std::string whyNot;
    if (Attach(stdout, stdin, keys, &whyNot)) NoteSmallTerminal();
    else NoteOnStderr(whyNot + ", so there is no local screen: the door runs headless");
}

bool DisplayAttachTo(const char* ttyPath) {
    if (g.attached || !ttyPath) return false;
    int fd = open(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    int fd2 = dup(fd);
    FILE* out = fdopen(fd, "w");
    FILE* in = fd2 >= 0 ? fdopen(fd2, "r") : nullptr;
    if (!out || !in) {
        if (out) std::fclose(out); else close(fd);
        if (in) std::fclose(in); else if (fd2 >= 0) close(fd2);
        return false;
    }
    g.ownFiles = true;
    std::string whyNot;
    if (!Attach(out, in, true, &whyNot)) {
        std::fclose(out);
        std::fclose(in);
        g.ownFiles = false;
        return false;
    }
    return true;
}

bool DisplayAttached() { return g.attached; }

bool MessagesToStderr() { return !g.attached && !FdIsCallersLine(STDERR_FILENO); }

void ScreenRefresh() {
    if (!g.attached || g.suspended) return;
    if (g.shadowValid && g.footerDrawn && g.drawnGeneration == ScreenGeneration()) return;
    Draw();
}

void DisplaySetFooter(const std::string& text) {
    if (text == g.footer) return;
    g.footer = text;
    g.footerDrawn = false;
}

void DisplayAfterChange() {
    if (!g.attached || g.suspended) return;
    if (++g.pendingChanges < kChangesPerClockLook) return;
    g.pendingChanges = 0;
    if (std::chrono::steady_clock::now() - g.lastDraw >= kBurstRedrawInterval) Draw();
}

void DisplaySuspend() {
    if (!g.attached || g.suspended) return;
    Draw();
    LeaveEightColourPairZero();
    endwin();
    // The child's output starts where the door's cursor is.
    int row0 = 0, col0 = 0;
    ScreenCursor(&row0, &col0);
    if (const char* cup = StringCapability("cup")) tputs(tiparm(cup, row0, col0), 1, PutOut);
    std::fflush(g.out);
    g.suspended = true;
}

void DisplayResume() {
    if (!g.attached || !g.suspended) return;
    g.suspended = false;
    TakeEightColourPairZero();
    clearok(curscr, TRUE);
    g.shadowValid = false;
    g.cursorMode = -1;
    Draw();  // curses takes the terminal back on this first update
}

void DisplayShutdown() {
    if (!g.attached) return;
    if (!g.suspended) {
        Draw();
        LeaveEightColourPairZero();
        endwin();
    }
    PlaceCursorAfterEnd(LastContentRow());
    std::fflush(g.out);
    if (!g.noteAfterEnd.empty()) {
        NoteOnStderr(g.noteAfterEnd);
        g.noteAfterEnd.clear();
    }
    LeaveWait(&kDisplaySource);
    TakeEightColourPairZero();
    delscreen(g.screen);
    if (g.ownFiles) {
        std::fclose(g.out);
        std::fclose(g.in);
    }
    g.screen = nullptr;
    g.out = g.in = nullptr;
    g.attached = g.suspended = g.keys = g.ownFiles = false;
    g.inFd = -1;
    g.shadowValid = false;
}

TermKeyKind DisplayReadTerminalKey(uint32_t* value) {
    if (!g.attached || g.suspended || !g.keys) return TermKeyKind::None;
    for (;;) {
        wint_t wch = 0;
        int rc = wget_wch(stdscr, &wch);
        if (rc == ERR) return TermKeyKind::None;
        *value = static_cast<uint32_t>(wch);
        if (rc != KEY_CODE_YES) return TermKeyKind::Char;
        if (wch != KEY_RESIZE) return TermKeyKind::Code;
        // The terminal changed its size: draw everything again.
        clearok(curscr, TRUE);
        g.shadowValid = false;
        Draw();
    }
}

}  // namespace platform
