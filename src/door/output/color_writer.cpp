// Plain and colour writes: the @X colour codes, the word codes and "@CLS@".
#include "door/output/color_writer.h"

#include <algorithm>
#include <string>

#include "core/control_chars.h"
#include "core/counted_string.h"
#include "door/output/ansi_interpreter.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/screen/console.h"

namespace {

// Clearing does not home the cursor on every terminal (xterm and those like
// it leave it where it was), so "@CLS@" homes it too.
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
constexpr char kForgottenBackground = ' ';

std::string_view Cut255(std::string_view text) { return text.substr(0, 255); }

bool AnsiMode() { return AnsiTerminal(); }
bool StatusShown() { return Session.DoorInfo.StatusLineOn(); }

// The background digit of an @X code. Every sequence but the one for 0 also
// sets the caller's foreground to blue; the code's foreground replaces it.
struct BackgroundCode {
    char code;
    uint8_t colour;  // local background 0-7
    std::string_view sequence;
};
constexpr BackgroundCode kBackgrounds[] = {
    {'0', 0, "\x1b[0m"},       {'1', 1, "\x1b[0;34;44m"}, {'2', 2, "\x1b[0;34;42m"},
    {'3', 3, "\x1b[0;34;46m"}, {'4', 4, "\x1b[0;34;41m"}, {'5', 5, "\x1b[0;34;45m"},
    {'6', 6, "\x1b[0;34;43m"}, {'7', 7, "\x1b[0;34;47m"},
};

// The foreground character of an @X code; only upper-case A-F count. The
// bright ones start with a reset or bold that the caller's background may not
// survive, so they make the next code send its background again.
struct ForegroundCode {
    char code;
    uint8_t colour;  // local foreground 0-15
    std::string_view sequence;
    bool forgetsBackground;
};
constexpr ForegroundCode kForegrounds[] = {
    {'0', 0, "\x1b[30m", false},    {'1', 1, "\x1b[34m", false},    {'2', 2, "\x1b[32m", false},
    {'3', 3, "\x1b[36m", false},    {'4', 4, "\x1b[31m", false},    {'5', 5, "\x1b[35m", false},
    {'6', 6, "\x1b[33m", false},    {'7', 7, "\x1b[37m", false},    {'8', 8, "\x1b[1;30m", false},
    {'9', 9, "\x1b[1;34m", false},  {'A', 10, "\x1b[1;32m", true},  {'B', 11, "\x1b[1;36m", true},
    {'C', 12, "\x1b[1;31m", true},  {'D', 13, "\x1b[1;35m", true},  {'E', 14, "\x1b[1;33m", true},
    {'F', 15, "\x1b[0;1m", true},
};

const BackgroundCode* FindBackground(char b) {
    for (const auto& e : kBackgrounds)
        if (e.code == b) return &e;
    return nullptr;
}
const ForegroundCode* FindForeground(char f) {
    for (const auto& e : kForegrounds)
        if (e.code == f) return &e;
    return nullptr;
}

void ApplyBackground(char b) {
    if (b == Session.LastBackground) return;
    const BackgroundCode* e = FindBackground(b);
    if (!e) return;
    Session.LastBackground = b;
    RemoteWrite(e->sequence);
    platform::ConTextBackground(e->colour);
}

void ApplyForeground(char f) {
    const ForegroundCode* e = FindForeground(f);
    if (!e) return;
    if (e->forgetsBackground) Session.LastBackground = kForgottenBackground;
    platform::ConTextColor(e->colour);
    RemoteWrite(e->sequence);
}

// An @X code at text[at]: "@", "X", background, foreground. Returns how many
// characters it takes; a code cut short by the end of the text takes what is
// left, and a background that is there still counts.
std::size_t ColourCode(std::string_view text, std::size_t at) {
    std::size_t taken = text.size() - at < 4 ? text.size() - at : 4;
    if (!AnsiMode()) return taken;
    if (taken >= 3) ApplyBackground(text[at + 2]);
    if (taken >= 4) ApplyForeground(text[at + 3]);
    return taken;
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A word code at text[at] (an "@" with something after it): the word up to
// and including the next "@" or space, upper-cased; a ":A" or ":B" format
// suffix is dropped. Returns how many characters of the text it takes.
std::size_t WordCode(std::string_view text, std::size_t at) {
    std::string word = "@";
    std::size_t i = at + 1;
    while (i < text.size()) {
        char c = UpperChar(text[i++]);
        word += c;
        if (c == '@' || c == ' ') break;
    }
    if (word.find(":A") != std::string::npos || word.find(":B") != std::string::npos) {
        word.erase(word.find(':'));
        word += '@';
    }
    if (word == "@CLS@") {
        ClearLocalWindow();
        RemoteWrite(kClearScreen);
    } else {
        DoorWriteDirect(word);
        Session.LastWriteLen = static_cast<uint8_t>(Session.LastWriteLen + word.size());
    }
    return i - at;
}

// The end of the run of plain characters from text[from]: the next Ctrl-A,
// or the next "@" with something after it (a code). Everything else reaches
// the caller as it stands, ANSI sequences included.
std::size_t PlainRunEnd(std::string_view text, std::size_t from) {
    const std::size_t pause = std::min(text.find(kCtrlA, from), text.size());
    const std::size_t code = text.substr(0, pause).find('@', from);
    return code != std::string_view::npos && code + 1 < text.size() ? code : pause;
}

int WindowTop() {
    int top = 1;
    platform::ConWindowRect(nullptr, &top, nullptr, nullptr);
    return top;
}

// Carries out the ANSI sequence at text[0] (or the rest of one an earlier
// write left open) on the local screen from the tracked cursor, which then
// follows the console cursor. Returns how many characters it took. No
// sequence moves the window, so a run looks at its top once.
std::size_t CarryOutLocally(std::string_view text, int top) {
    const bool moveTaken = platform::ConGotoXY(Session.LocalX, Session.LocalY - top + 1);
    bool cursorMoved = false;
    const std::size_t taken = AnsiCarryOutSequence(text, &cursorMoved);
    // After a sequence that left the console cursor where the move put it,
    // following it would give the tracked cursor back unchanged; only a move
    // the console refused (outside the window) leaves them apart.
    if (cursorMoved || !moveTaken) TrackConsoleCursor();
    return taken;
}

// The local half of a run of plain characters: glyphs drawn at the tracked
// cursor, ANSI sequences carried out. Returns the characters put on the
// screen (a sequence's put none).
std::size_t DrawPlainRun(std::string_view run) {
    const int top = WindowTop();
    std::size_t shown = 0, i = 0;
    while (i < run.size()) {
        if (run[i] == kEsc || CurrentAnsiState() != AnsiState::Text) {
            i += CarryOutLocally(run.substr(i), top);
            continue;
        }
        const std::size_t end = std::min(run.find(kEsc, i), run.size());
        DrawDirect(run.substr(i, end - i));
        shown += end - i;
        i = end;
    }
    return shown;
}

}  // namespace

void DoorWrite(std::string_view text) {
    text = Cut255(text);
    RemoteWrite(text);
    AnsiWriteText(text);
    Session.LocalX = static_cast<uint8_t>(platform::ConWhereX());
    Session.LocalY = static_cast<uint8_t>(platform::ConWhereY() + (StatusShown() ? 2 : 0));
}

void DoorWriteLn(std::string_view text) {
    String255 line(text);
    line.Append("\r\n");
    DoorWrite(line.View());
}

std::size_t WriteColorUntilPause(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (CurrentAnsiState() != AnsiState::Text) {
            // A sequence an earlier write left open goes on first, "@" and all.
            const std::size_t taken = CarryOutLocally(t.substr(i), WindowTop());
            RemoteWrite(t.substr(i, taken));
            i += taken;
        } else if (t[i] == '@' && i + 1 < t.size()) {
            i += (t[i + 1] == 'X' || t[i + 1] == 'x') ? ColourCode(t, i) : WordCode(t, i);
        } else if (t[i] == kCtrlA) {
            return i;
        } else {
            // A run of plain characters goes out in one write: the caller,
            // the capture file and the screen see exactly what one character
            // at a time would give them.
            const std::size_t run = PlainRunEnd(t, i + 1) - i;
            RemoteWrite(t.substr(i, run));
            Session.LastWriteLen = static_cast<uint8_t>(Session.LastWriteLen + DrawPlainRun(t.substr(i, run)));
            i += run;
        }
    }
    return i;
}
