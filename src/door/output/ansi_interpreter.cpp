#include "door/output/ansi_interpreter.h"

#include <array>
#include <string_view>

#include "core/control_chars.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/screen/console.h"

namespace {

// ANSI puts the cursor in a fixed 80 x 25 space, whatever the local window's
// size; positions beyond the window are then ignored by the console.
constexpr int kAnsiMaxRow = 25;
constexpr int kAnsiMaxCol = 80;

// Only the first ten parameter characters (digits and semicolons) of a
// sequence count; the rest are dropped. Ten characters hold at most eleven
// parameters (ten semicolons).
constexpr uint8_t kParamChars = 10;
constexpr std::size_t kMaxParams = kParamChars + 1;

// The parameters of a sequence, taken apart as their characters arrive: a
// digit goes into the value being collected, a semicolon starts the next one.
struct AnsiParams {
    std::array<uint16_t, kMaxParams> values{};  // modulo 65536; a missing or empty one is 0
    uint8_t chars = 0;       // parameter characters kept, up to kParamChars
    uint8_t last = 0;        // the one being collected: the semicolons kept so far
    bool lastBegun = false;  // it has a digit (a kept ";" ends the one before)

    void Keep(char ch) {
        if (chars == kParamChars) return;  // beyond the tenth: dropped
        ++chars;
        if (ch == ';') {
            ++last;
            lastBegun = false;
            return;
        }
        values[last] = static_cast<uint16_t>(values[last] * 10 + (ch - '0'));
        lastBegun = true;
    }
};

struct AnsiInterpreter {
    AnsiState state = AnsiState::Text;
    AnsiParams params;
    uint8_t nextParam = 0;     // the first parameter not yet taken
    uint8_t savedX = 0;        // 0 until the first ESC [ s
    uint8_t savedY = 0;
    bool colourWrite = false;  // carrying out a sequence of a colour write
    bool cursorMoved = false;  // something that may move the cursor was carried out
};
AnsiInterpreter g;

// The parameters left to take are those whose first character was kept: the
// empty one after a last ";" is not one of them.
bool ParamsLeft() { return g.nextParam < g.params.last + (g.params.lastBegun ? 1 : 0); }

void ClearParams() {
    g.params = AnsiParams{};
    g.nextParam = 0;
}

bool StatusShown() { return Session.DoorInfo.StatusLineOn(); }
bool LocalColourOff() { return Session.NodeConfig.LocalAnsiColorOff(); }

// A count for the cursor moves: the parameter's low byte, 0 meaning 1.
int NextCount() {
    int n = NextAnsiParam() & 0xFF;
    return n == 0 ? 1 : n;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void CursorPosition() {
    int row = NextAnsiParam() & 0xFF;
    int col = NextAnsiParam() & 0xFF;
    if (row == 0) row = 1;
    if (col == 0) col = 1;
    platform::ConGotoXY(Clamp(col, 1, kAnsiMaxCol), Clamp(row, 1, kAnsiMaxRow));
}
void CursorUp() {
    int n = NextCount();
    platform::ConGotoXY(platform::ConWhereX(), Clamp(platform::ConWhereY() - n, 1, kAnsiMaxRow));
}
void CursorDown() {
    int n = NextCount();
    platform::ConGotoXY(platform::ConWhereX(), Clamp(platform::ConWhereY() + n, 1, kAnsiMaxRow));
}
void CursorForward() {
    int n = NextCount();
    platform::ConGotoXY(Clamp(platform::ConWhereX() + n, 1, kAnsiMaxCol), platform::ConWhereY());
}
void CursorBack() {
    int n = NextCount();
    platform::ConGotoXY(Clamp(platform::ConWhereX() - n, 1, kAnsiMaxCol), platform::ConWhereY());
}

// Only "2" clears; it is the one parameter looked at in full, not by its low
// byte, so 258 does not clear.
void EraseDisplay() {
    while (ParamsLeft()) {
        if (NextAnsiParam() != 2) continue;
        if (g.colourWrite) {
            ClearWindowKeepingPage();
        } else {
            ClearLocalWindow();
        }
    }
}

void EraseLine() { platform::ConClrEol(); }

void SaveCursor() {
    g.savedX = static_cast<uint8_t>(platform::ConWhereX());
    g.savedY = static_cast<uint8_t>(platform::ConWhereY());
}
// Before any save the position is (0, 0), outside every window: the console
// ignores it and the cursor stays.
void RestoreCursor() { platform::ConGotoXY(g.savedX, g.savedY); }

// ---- colours (m) ----

enum class ColourOp : uint8_t { None, Reset, Bright, Blink, Reverse, Foreground, Background };
struct ColourRule {
    ColourOp op = ColourOp::None;
    uint8_t colour = 0;  // PC colour for Foreground and Background
};

constexpr uint8_t kAttrFg = 0x07, kAttrBright = 0x08, kAttrBg = 0x70, kAttrBlink = 0x80;

// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's (black blue green cyan red magenta brown grey).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<ColourRule, 256> MakeColourRules() {
    std::array<ColourRule, 256> t{};
    t[0] = {ColourOp::Reset, 0};
    t[1] = {ColourOp::Bright, 0};
    t[5] = {ColourOp::Blink, 0};
    t[7] = {ColourOp::Reverse, 0};
    for (std::size_t i = 0; i < 8; ++i) {
        t[30 + i] = {ColourOp::Foreground, kAnsiToPc[i]};
        t[40 + i] = {ColourOp::Background, kAnsiToPc[i]};
    }
    return t;
}
constexpr std::array<ColourRule, 256> kColourRules = MakeColourRules();

uint8_t ApplyColour(uint8_t attr, const ColourRule& rule) {
    switch (rule.op) {
    case ColourOp::None: return attr;
    case ColourOp::Reset: return 0x07;
    case ColourOp::Bright: return attr | kAttrBright;
    case ColourOp::Blink: return attr | kAttrBlink;
    case ColourOp::Reverse: {
        uint8_t fg = attr & kAttrFg;
        uint8_t bg = (attr & kAttrBg) >> 4;
        return static_cast<uint8_t>((attr & kAttrBlink) | (fg << 4) | bg);
    }
    case ColourOp::Foreground:
        return static_cast<uint8_t>((attr & ~kAttrFg) | rule.colour);
    case ColourOp::Background:
        return static_cast<uint8_t>((attr & ~kAttrBg) | (rule.colour << 4));
    }
    return attr;
}

void SetGraphics() {
    if (LocalColourOff()) return;
    uint8_t attr = platform::ConTextAttr();
    while (ParamsLeft()) attr = ApplyColour(attr, kColourRules[NextAnsiParam() & 0xFF]);
    platform::ConSetTextAttr(attr);
}

// ---- the command step ----

using Command = void (*)();
struct CommandRule {
    Command run = nullptr;
    bool keepsCursor = false;  // it never moves the console cursor
};
constexpr std::array<CommandRule, 128> MakeCommands() {
    std::array<CommandRule, 128> t{};
    t['H'] = {CursorPosition};
    t['f'] = {CursorPosition};
    t['A'] = {CursorUp};
    t['B'] = {CursorDown};
    t['C'] = {CursorForward};
    t['D'] = {CursorBack};
    t['J'] = {EraseDisplay};
    t['K'] = {EraseLine, true};
    t['m'] = {SetGraphics, true};
    t['s'] = {SaveCursor, true};
    t['u'] = {RestoreCursor};
    return t;
}
constexpr std::array<CommandRule, 128> kCommands = MakeCommands();

bool IsParamChar(char ch) { return (ch >= '0' && ch <= '9') || ch == ';'; }
// The bytes of an ANSI control sequence: parameters and intermediates
// (20h-3Fh), then one final byte (40h-7Eh).
bool IsSequenceByte(char ch) { return ch >= 0x20 && ch <= 0x3F; }
// The bytes between ESC and the final byte of an escape sequence (20h-2Fh).
bool IsIntermediateByte(char ch) { return ch >= 0x20 && ch <= 0x2F; }

// The character after the parameters: the command's final byte, or in a
// colour write the start of a sequence this interpreter does not know.
void EndOfParams(char ch) {
    if (g.colourWrite && IsSequenceByte(ch)) {
        g.state = AnsiState::Skipping;  // a private or unknown sequence
        return;
    }
    auto code = static_cast<uint8_t>(ch);
    if (code < kCommands.size() && kCommands[code].run) {
        if (!kCommands[code].keepsCursor) g.cursorMoved = true;
        kCommands[code].run();
    }
    ResetAnsi();
}

// One character through the state machine; inlined into the loops below so
// that a sequence costs no call per character.
inline void Step(char ch) {
    switch (g.state) {
    case AnsiState::Text:
        if (ch == kEsc) {
            g.state = AnsiState::Escape;
        } else if (ch == kFormFeed) {
            ClearLocalWindow();
            g.cursorMoved = true;
        } else {
            platform::ConWriteChar(ch);
            g.cursorMoved = true;
        }
        break;
    case AnsiState::Escape:
        if (ch == '[') {
            g.state = AnsiState::Sequence;
            ClearParams();
        } else if (g.colourWrite && IsIntermediateByte(ch)) {
            g.state = AnsiState::EscapeIntermediate;
        } else {
            g.state = AnsiState::Text;  // the ESC and this character are dropped
        }
        break;
    case AnsiState::Sequence:
        if (IsParamChar(ch)) {
            g.params.Keep(ch);
        } else {
            EndOfParams(ch);
        }
        break;
    case AnsiState::Skipping:
        // Its final byte ends it; anything else that cannot be part of it
        // ends it too, and is dropped with it.
        if (!IsSequenceByte(ch)) ResetAnsi();
        break;
    case AnsiState::EscapeIntermediate:
        if (!IsIntermediateByte(ch)) ResetAnsi();
        break;
    }
}

// A whole ESC [ sequence at the front of text, as the colour texts of a
// shown file bring them, taken in one pass: the parameters kept as the steps
// would keep them, then the final byte as the steps would take it. Returns
// how many characters it took, or 0, with nothing done, when text does not
// start with one that ends in it.
std::size_t TakeWholeSequence(std::string_view text) {
    constexpr std::size_t kFirstParam = 2;
    if (g.state != AnsiState::Text || text.size() <= kFirstParam || text[0] != kEsc || text[1] != '[') return 0;
    // Kept in a copy until the final byte is found: a sequence that goes on
    // in the next text is left to the steps.
    AnsiParams params;
    std::size_t end = kFirstParam;
    for (; end < text.size() && IsParamChar(text[end]); ++end) params.Keep(text[end]);
    if (end == text.size()) return 0;  // it goes on in the next text
    g.params = params;
    g.nextParam = 0;
    g.state = AnsiState::Sequence;
    EndOfParams(text[end]);
    return end + 1;
}

}  // namespace

void ClearWindowKeepingPage() {
    platform::ConClrScr();
    Session.LocalX = 1;
    Session.LocalY = StatusShown() ? 3 : 1;
}

void ClearLocalWindow() {
    ClearWindowKeepingPage();
    Session.LineCount = 0;
}

void AnsiWriteChar(char ch) { Step(ch); }

std::size_t AnsiCarryOutSequence(std::string_view text, bool* cursorMoved) {
    g.colourWrite = true;
    g.cursorMoved = false;
    std::size_t taken = TakeWholeSequence(text);
    if (taken == 0) Step(text[taken++]);
    while (taken < text.size() && g.state != AnsiState::Text) Step(text[taken++]);
    g.colourWrite = false;
    *cursorMoved = g.cursorMoved;
    return taken;
}

void AnsiWriteText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (g.state != AnsiState::Text) {
            Step(text[i++]);
            continue;
        }
        std::size_t run = 0;
        while (i + run < text.size() && text[i + run] != kEsc && text[i + run] != kFormFeed) ++run;
        if (run == 0) {
            Step(text[i++]);
        } else {
            platform::ConWrite(text.data() + i, static_cast<int>(run));
            i += run;
        }
    }
}

void ResetAnsi() {
    g.state = AnsiState::Text;
    ClearParams();
}

uint16_t NextAnsiParam() {
    if (g.nextParam > g.params.last) return 0;  // all taken
    return g.params.values[g.nextParam++];
}

void ResetAnsiInterpreter() { g = AnsiInterpreter{}; }

AnsiState CurrentAnsiState() { return g.state; }
