// The virtual text screen: video memory as a byte image of character and
// attribute pairs, with the cursor the video BIOS keeps beside it.
#include "platform/screen/video_memory.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/screen/console.h"
#include "platform/screen/display_internal.h"

namespace platform {
namespace {

// 32 KB of text memory as on a colour adapter; only the first 4000 bytes are
// shown. Offsets wrap inside it, so no store can land outside.
constexpr uint32_t kVideoBytes = 0x8000;
constexpr uint32_t kVideoMask = kVideoBytes - 1;
constexpr int kRowBytes = kScreenCols * 2;

// A blank cell is a space in the start-up attribute.
constexpr uint8_t BlankByte(uint32_t offset) { return offset % 2 == 0 ? ' ' : kStartupAttr; }

constexpr std::array<uint8_t, kVideoBytes> BlankMemory() {
    std::array<uint8_t, kVideoBytes> m{};
    for (uint32_t i = 0; i < kVideoBytes; ++i) m[i] = BlankByte(i);
    return m;
}

// What a reset puts back, apart from the memory.
struct ScreenRegisters {
    uint16_t lastSegment = 0;
    int cursorRow = 0, cursorCol = 0;
    uint8_t shapeStart = kDefaultCursorStart, shapeEnd = kDefaultCursorEnd;
    std::array<ScrollHint, kMaxScrollHints> hints{};
    std::size_t hintCount = 0;
    bool hintsOverflowed = false;
};

struct ScreenState {
    std::array<uint8_t, kVideoBytes> memory = BlankMemory();
    uint64_t generation = 1;
    ScreenRegisters r;
    ScreenWatcher watcher = nullptr;
};

constinit ScreenState g;

inline uint32_t CellOffset(int row, int col) {
    return static_cast<uint32_t>((row - 1) * kRowBytes + (col - 1) * 2);
}
inline bool OnScreen(int row, int col) {
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

// Blank when the first cell is and every cell equals the one after it.
bool MemoryBlank() {
    return g.memory[0] == BlankByte(0) && g.memory[1] == BlankByte(1) &&
           std::memcmp(g.memory.data(), g.memory.data() + 2, kVideoBytes - 2) == 0;
}

void ScreenChanged() {
    ++g.generation;
    DisplayAfterChange();
    if (g.watcher) g.watcher();
}

void NoteScroll(int top, int bottom) {
    if (g.r.hintCount > 0) {
        ScrollHint& last = g.r.hints[g.r.hintCount - 1];
        if (last.top == top && last.bottom == bottom) {
            ++last.count;
            return;
        }
    }
    if (g.r.hintCount == kMaxScrollHints) {
        g.r.hintsOverflowed = true;
        return;
    }
    g.r.hints[g.r.hintCount++] = ScrollHint{top, bottom, 1};
}

}  // namespace

void SetScreenWatcher(ScreenWatcher watcher) { g.watcher = watcher; }

void ScreenReset() {
    // The generation goes on counting: a display that drew the old screen
    // must see the blank one as a change. Memory that is blank already (as
    // at start) is not written again: the kernel would copy its pages for
    // nothing, and a whole new state built on the stack would touch as many.
    g.r = ScreenRegisters{};
    if (!MemoryBlank()) {
        for (uint32_t i = 0; i < kVideoBytes; ++i) g.memory[i] = BlankByte(i);
    }
    ScreenChanged();
}

void VideoStoreWord(uint16_t segment, uint16_t offset, uint16_t word) {
    g.r.lastSegment = segment;
    if (segment != kColourTextSegment && segment != kMonoTextSegment) return;  // no memory there
    g.memory[offset & kVideoMask] = static_cast<uint8_t>(word & 0xFF);
    g.memory[(offset + 1u) & kVideoMask] = static_cast<uint8_t>(word >> 8);
    ScreenChanged();
}

void VideoStoreWords(uint16_t segment, uint16_t offset, const uint16_t* words, std::size_t count) {
    g.r.lastSegment = segment;
    if (count == 0 || (segment != kColourTextSegment && segment != kMonoTextSegment)) return;
    const uint32_t start = offset & kVideoMask;
    if (count <= (kVideoBytes - start) / 2) {
        // The common case: the words lie in one piece, no offset wraps.
        uint8_t* p = g.memory.data() + start;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, words, count * 2);  // a word's low byte first, as in the memory
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                p[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
                p[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
            }
        }
        ScreenChanged();
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        g.memory[offset & kVideoMask] = static_cast<uint8_t>(words[i] & 0xFF);
        g.memory[(offset + 1u) & kVideoMask] = static_cast<uint8_t>(words[i] >> 8);
        offset = static_cast<uint16_t>(offset + 2);
    }
    ScreenChanged();
}

uint16_t VideoLoadWord(uint16_t segment, uint16_t offset) {
    if (segment != kColourTextSegment && segment != kMonoTextSegment) return 0xFFFF;  // open bus
    return static_cast<uint16_t>(g.memory[offset & kVideoMask] |
                                 (g.memory[(offset + 1u) & kVideoMask] << 8));
}

uint16_t VideoLastSegment() { return g.r.lastSegment; }

uint8_t ScreenChar(int row, int col) {
    return OnScreen(row, col) ? g.memory[CellOffset(row, col)] : 0;
}

uint8_t ScreenAttr(int row, int col) {
    return OnScreen(row, col) ? g.memory[CellOffset(row, col) + 1] : 0;
}

const uint8_t* ScreenCells() { return g.memory.data(); }

void ScreenPut(int row, int col, uint8_t ch, uint8_t attr) {
    if (!OnScreen(row, col)) return;
    uint32_t at = CellOffset(row, col);
    g.memory[at] = ch;
    g.memory[at + 1] = attr;
    ScreenChanged();
}

void ScreenFill(int row, int fromCol, int toCol, uint8_t ch, uint8_t attr) {
    if (row < 1 || row > kScreenRows) return;
    if (fromCol < 1) fromCol = 1;
    if (toCol > kScreenCols) toCol = kScreenCols;
    if (fromCol > toCol) return;
    // Four cells a store, then what is left a cell at a time.
    uint8_t* p = g.memory.data() + CellOffset(row, fromCol);
    const std::size_t bytes = static_cast<std::size_t>(toCol - fromCol + 1) * 2;
    const uint8_t four[8] = {ch, attr, ch, attr, ch, attr, ch, attr};
    std::size_t at = 0;
    for (; at + sizeof four <= bytes; at += sizeof four) std::memcpy(p + at, four, sizeof four);
    for (; at < bytes; at += 2) {
        p[at] = ch;
        p[at + 1] = attr;
    }
    ScreenChanged();
}

void ScreenScrollUp(int left, int top, int right, int bottom, uint8_t attr) {
    if (left < 1) left = 1;
    if (top < 1) top = 1;
    if (right > kScreenCols) right = kScreenCols;
    if (bottom > kScreenRows) bottom = kScreenRows;
    if (left > right || top > bottom) return;
    const std::size_t span = static_cast<std::size_t>(right - left + 1) * 2;
    const bool wholeRows = left == 1 && right == kScreenCols;
    if (wholeRows) {
        // Whole rows lie one after the other: one move for all of them.
        std::memmove(g.memory.data() + CellOffset(top, 1), g.memory.data() + CellOffset(top + 1, 1),
                     span * static_cast<std::size_t>(bottom - top));
    } else {
        for (int r = top; r < bottom; ++r)
            std::memmove(g.memory.data() + CellOffset(r, left), g.memory.data() + CellOffset(r + 1, left), span);
    }
    if (wholeRows && top < bottom) NoteScroll(top, bottom);
    ScreenFill(bottom, left, right, ' ', attr);
}

int ScreenTakeScrollHints(ScrollHint* hints) {
    const int n = g.r.hintsOverflowed ? -1 : static_cast<int>(g.r.hintCount);
    for (std::size_t i = 0; i < g.r.hintCount && n > 0; ++i) hints[i] = g.r.hints[i];
    g.r.hintCount = 0;
    g.r.hintsOverflowed = false;
    return n;
}

void ScreenSetCursor(int row0, int col0) {
    if (row0 == g.r.cursorRow && col0 == g.r.cursorCol) return;
    g.r.cursorRow = row0;
    g.r.cursorCol = col0;
    ScreenChanged();
}

void ScreenCursor(int* row0, int* col0) {
    if (row0) *row0 = g.r.cursorRow;
    if (col0) *col0 = g.r.cursorCol;
}

void ScreenSetCursorShape(uint8_t start, uint8_t end) {
    if (start == g.r.shapeStart && end == g.r.shapeEnd) return;
    g.r.shapeStart = start;
    g.r.shapeEnd = end;
    ScreenChanged();
}

void ScreenCursorShape(uint8_t* start, uint8_t* end) {
    if (start) *start = g.r.shapeStart;
    if (end) *end = g.r.shapeEnd;
}

bool ScreenCursorVisible() {
    // Bit 5 of the start line switches the cursor off; a start below the end
    // line shows nothing on a VGA either.
    if (g.r.shapeStart & 0x20) return false;
    if ((g.r.shapeStart & 0x1F) > (g.r.shapeEnd & 0x1F)) return false;
    return g.r.cursorRow >= 0 && g.r.cursorRow < kScreenRows && g.r.cursorCol >= 0 && g.r.cursorCol < kScreenCols;
}

uint64_t ScreenGeneration() { return g.generation; }

}  // namespace platform
