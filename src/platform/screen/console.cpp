// The local console on the virtual screen, with the semantics of Turbo
// Pascal's Crt unit: a window, a cursor relative to it (the hardware cursor),
// and a current text attribute used for writes, clears and scrolling.
#include "platform/screen/console.h"

#include "platform/screen/video_memory.h"

namespace platform {
namespace {

// The window edges are inclusive 1-based screen coordinates. The cursor is not kept here: it is
// read back through ScreenCursor and stored through ScreenSetCursor, so a move made elsewhere is
// picked up by the next call.
struct ConsoleState {
    int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;  // screen coordinates
    uint8_t attr = kStartupAttr;
    uint8_t startupAttr = kStartupAttr;
    // The display compares this with the count it last sounded, so several bells between two draws
    // give a single beep.
    int bells = 0;
};

constinit ConsoleState g;

// The hardware cursor as an absolute 1-based position, held inside the
// window (the video BIOS may have put it anywhere).
void CursorInWindow(int* row, int* col) {
    int r0 = 0, c0 = 0;
    ScreenCursor(&r0, &c0);
    int r = r0 + 1, c = c0 + 1;
    if (r < g.top) r = g.top;
    if (r > g.bottom) r = g.bottom;
    if (c < g.left) c = g.left;
    if (c > g.right) c = g.right;
    *row = r;
    *col = c;
}

// Takes 1-based screen coordinates; the video memory's cursor counts from 0.
void StoreCursor(int row, int col) { ScreenSetCursor(row - 1, col - 1); }

// On the window's bottom row the row stays and the window's contents scroll up instead. The column
// is left alone, so a bare LF moves straight down.
void LineFeed(int* row) {
    if (*row < g.bottom)
        ++*row;
    else
        ScreenScrollUp(g.left, g.top, g.right, g.bottom, g.attr);
}

// One character at (row, col), both updated.
void PutOne(uint8_t ch, int* row, int* col) {
    switch (ch) {
        case '\r':
            *col = g.left;
            break;
        case '\n':
            LineFeed(row);
            break;
        case '\b':
            if (*col > g.left) --*col;
            break;
        case '\a':
            ++g.bells;
            break;
        default:
            ScreenPut(*row, *col, ch, g.attr);
            // The wrap happens at once, not at the next character: in the full window a write at
            // column 80 of row 25 scrolls the screen and leaves the cursor at column 1.
            if (++*col > g.right) {
                *col = g.left;
                LineFeed(row);
            }
            break;
    }
}

}  // namespace

void ConsoleInit() {
    ScreenReset();
    g = ConsoleState{};
    // Must follow the assignment above, which would put kStartupAttr back.
    g.startupAttr = ScreenAttr(1, 1);
    g.attr = g.startupAttr;
    StoreCursor(g.top, g.left);
}

void ConWindow(int left, int top, int right, int bottom) {
    // A bad rectangle is ignored whole: the old window and the cursor stay.
    if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows) return;
    if (left > right || top > bottom) return;
    g.left = left;
    g.top = top;
    g.right = right;
    g.bottom = bottom;
    StoreCursor(top, left);
}

void ConWindowRect(int* left, int* top, int* right, int* bottom) {
    if (left) *left = g.left;
    if (top) *top = g.top;
    if (right) *right = g.right;
    if (bottom) *bottom = g.bottom;
}

bool ConGotoXY(int col, int row) {
    if (col < 1 || row < 1) return false;
    if (col > g.right - g.left + 1 || row > g.bottom - g.top + 1) return false;
    // With a window from column 11 to 70, columns 1 to 60 are accepted and column 1 lands on
    // screen column 11.
    StoreCursor(g.top + row - 1, g.left + col - 1);
    return true;
}

int ConWhereX() {
    int r, c;
    CursorInWindow(&r, &c);
    return c - g.left + 1;
}

int ConWhereY() {
    int r, c;
    CursorInWindow(&r, &c);
    return r - g.top + 1;
}

void ConWhere(int* col, int* row) {
    int r, c;
    CursorInWindow(&r, &c);
    *col = c - g.left + 1;
    *row = r - g.top + 1;
}

void ConClrScr() {
    for (int r = g.top; r <= g.bottom; ++r) ScreenFill(r, g.left, g.right, ' ', g.attr);
    StoreCursor(g.top, g.left);
}

void ConClrEol() {
    int r, c;
    CursorInWindow(&r, &c);
    ScreenFill(r, c, g.right, ' ', g.attr);
}

void ConTextColor(int colour) {
    // Any bit above the low four asks for blink: colour 20 (14h) on attribute 17h gives 94h, red
    // on the same blue, blinking.
    uint8_t blink = (colour & 0xF0) ? 0x80 : 0;
    g.attr = static_cast<uint8_t>((g.attr & 0x70) | (colour & 0x0F) | blink);
}

void ConTextBackground(int colour) {
    // The mask keeps the foreground and the blink bit.
    g.attr = static_cast<uint8_t>((g.attr & 0x8F) | ((colour & 0x07) << 4));
}

void ConHighVideo() { g.attr |= 0x08; }
void ConLowVideo() { g.attr &= static_cast<uint8_t>(~0x08); }
void ConNormVideo() { g.attr = g.startupAttr; }
uint8_t ConTextAttr() { return g.attr; }
void ConSetTextAttr(uint8_t attr) { g.attr = attr; }

void ConWriteChar(char c) { ConWrite(&c, 1); }

void ConWrite(const char* text, int length) {
    if (!text || length <= 0) return;
    int row, col;
    // The cursor is read once and stored once after the loop; the characters between move only
    // these local copies.
    CursorInWindow(&row, &col);
    for (int i = 0; i < length; ++i) PutOne(static_cast<uint8_t>(text[i]), &row, &col);
    StoreCursor(row, col);
}

void ConWriteLine(const char* text, int length) {
    ConWrite(text, length);
    // Sent even when the text is null or empty, which ConWrite ignores.
    ConWrite("\r\n", 2);
}

int ConBellCount() { return g.bells; }

}  // namespace platform
