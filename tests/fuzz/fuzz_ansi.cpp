// The local ANSI interpreter on whatever a plain write may carry (shown
// files, other doors' output). The same bytes are written whole, cut in two
// at an offset taken from the input, and one character per call: the screen's
// cells, the cursor, the attribute, the interpreter's state and the tracked
// cursor must come out the same. After every run the hardware cursor is
// inside the local window, no cell outside the window has changed, and no
// cell shows a character the console acts on instead of drawing (ESC, form
// feed, CR, LF, backspace, bell); with local ANSI colour off no cell and not
// the attribute take another colour.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "door/output/ansi_interpreter.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "fuzz/fuzz_check.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"

namespace {

struct Window {
    int left, top, right, bottom;
    bool statusLine;  // the window below the status line
};
constexpr Window kWindows[] = {
    {1, 1, 80, 25, false},
    {1, 3, 80, 25, true},
    {10, 5, 50, 15, false},
    {1, 25, 80, 25, false},
};

struct Setup {
    Window window;
    bool colourOff;
    uint8_t attr;
    int x, y;  // within the window
};

// What a run leaves behind.
struct Outcome {
    std::array<uint8_t, 4000> cells;
    int cursorRow, cursorCol;
    uint8_t attr;
    AnsiState state;
    uint8_t localX, localY, lineCount;
    int bells;
};

// A cell before the run: never a character the console acts on, and a
// different one on every row, so that a scroll shows.
uint8_t PrefillChar(int row, int) { return static_cast<uint8_t>('A' + row); }
constexpr uint8_t kPrefillAttr = 0x5A;

int gBellsBefore = 0;

void Prepare(const Setup& s) {
    // The console once; after that every run sets all of it that matters
    // (resetting the whole video memory each time would cost most of the run).
    static const bool once = (platform::ConsoleInit(), true);
    (void)once;
    gBellsBefore = platform::ConBellCount();
    platform::ConWindow(1, 1, platform::kScreenCols, platform::kScreenRows);
    ResetSessionState();
    ResetAnsiInterpreter();
    for (int r = 1; r <= platform::kScreenRows; ++r)
        platform::ScreenFill(r, 1, platform::kScreenCols, PrefillChar(r, 1), kPrefillAttr);
    Session.DoorInfo.SetStatusLineOn(s.window.statusLine);
    Session.NodeConfig.SetLocalAnsiColorOff(s.colourOff);
    platform::ConWindow(s.window.left, s.window.top, s.window.right, s.window.bottom);
    platform::ConSetTextAttr(s.attr);
    platform::ConGotoXY(s.x, s.y);
    Session.LocalX = static_cast<uint8_t>(platform::ConWhereX());
    Session.LocalY = static_cast<uint8_t>(platform::ConWhereY() + (s.window.statusLine ? 2 : 0));
}

Outcome Capture() {
    Outcome o{};
    std::memcpy(o.cells.data(), platform::ScreenCells(), o.cells.size());
    platform::ScreenCursor(&o.cursorRow, &o.cursorCol);
    o.attr = platform::ConTextAttr();
    o.state = CurrentAnsiState();
    o.localX = Session.LocalX;
    o.localY = Session.LocalY;
    o.lineCount = Session.LineCount;
    o.bells = platform::ConBellCount() - gBellsBefore;
    return o;
}

void CheckOutcome(const Setup& s, const Outcome& o, const char* how) {
    const Window& w = s.window;
    const int row = o.cursorRow + 1, col = o.cursorCol + 1;
    FUZZ_CHECK(row >= w.top && row <= w.bottom && col >= w.left && col <= w.right,
               "%s: cursor at row %d col %d outside window %d,%d-%d,%d", how, row, col, w.left, w.top, w.right,
               w.bottom);
    for (int r = 1; r <= platform::kScreenRows; ++r) {
        for (int c = 1; c <= platform::kScreenCols; ++c) {
            const auto cell = static_cast<std::size_t>(((r - 1) * 80 + (c - 1)) * 2);
            const uint8_t ch = o.cells[cell];
            const uint8_t at = o.cells[cell + 1];
            const bool inside = r >= w.top && r <= w.bottom && c >= w.left && c <= w.right;
            if (!inside) {
                if (ch != PrefillChar(r, c) || at != kPrefillAttr)
                    FUZZ_CHECK(false, "%s: cell %d,%d outside the window changed", how, r, c);
                continue;
            }
            if (ch == 27 || ch == 12 || ch == '\r' || ch == '\n' || ch == 8 || ch == 7)
                FUZZ_CHECK(false, "%s: control character %u drawn at %d,%d", how, ch, r, c);
            if (s.colourOff && at != kPrefillAttr && at != s.attr)
                FUZZ_CHECK(false, "%s: attribute %02X at %d,%d with colour off", how, at, r, c);
        }
    }
    if (s.colourOff) FUZZ_CHECK(o.attr == s.attr, "%s: attribute changed with colour off", how);
}

void CheckSame(const Outcome& a, const Outcome& b, const char* how) {
    if (a.cells != b.cells)
        for (std::size_t i = 0; i < a.cells.size(); ++i)
            FUZZ_CHECK(a.cells[i] == b.cells[i], "%s: cell byte %zu (row %zu col %zu) differs from the whole write",
                       how, i, i / 160 + 1, i % 160 / 2 + 1);
    FUZZ_CHECK(a.cursorRow == b.cursorRow && a.cursorCol == b.cursorCol, "%s: cursor differs", how);
    FUZZ_CHECK(a.attr == b.attr, "%s: attribute %02X vs %02X", how, a.attr, b.attr);
    FUZZ_CHECK(a.state == b.state, "%s: interpreter state differs", how);
    FUZZ_CHECK(a.localX == b.localX && a.localY == b.localY && a.lineCount == b.lineCount,
               "%s: tracked cursor or line count differs", how);
    FUZZ_CHECK(a.bells == b.bells, "%s: bells differ", how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const Window& w = kWindows[(data[0] >> 2) & 3];
    Setup s{.window = w,
            .colourOff = (data[0] & 2) != 0,
            .attr = data[1],
            .x = 1 + data[2] % (w.right - w.left + 1),
            .y = 1 + data[3] % (w.bottom - w.top + 1)};
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::size_t split = text.empty() ? 0 : data[4] * text.size() / 255;

    Prepare(s);
    AnsiWriteText(text);
    const Outcome whole = Capture();
    CheckOutcome(s, whole, "whole");

    Prepare(s);
    AnsiWriteText(text.substr(0, split));
    CheckOutcome(s, Capture(), "first part");
    AnsiWriteText(text.substr(split));
    const Outcome cut = Capture();
    CheckOutcome(s, cut, "cut");
    CheckSame(whole, cut, "cut");

    Prepare(s);
    for (char c : text) AnsiWriteChar(c);
    const Outcome single = Capture();
    CheckOutcome(s, single, "single");
    CheckSame(whole, single, "single");
    return 0;
}
