#pragma once
// Text video memory: 2000 cells of a CP437 character and an attribute, 160
// bytes to a row, at segment B800h (B000h in mode 7: both name the same cells
// here, the one screen there is).
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
// A blank cell at power-on: a space in light grey on black.
constexpr uint8_t kStartupAttr = 0x07;
// The cursor at power-on: scan lines 6 to 7, an underline.
constexpr uint8_t kDefaultCursorStart = 6;
constexpr uint8_t kDefaultCursorEnd = 7;

void VideoStoreWord(uint16_t segment, uint16_t offset, uint16_t word);
// `count` words from offset on, as that many VideoStoreWord calls (offsets
// wrap in the segment the same way), seen by the screen as one change.
void VideoStoreWords(uint16_t segment, uint16_t offset, const uint16_t* words, std::size_t count);
uint16_t VideoLoadWord(uint16_t segment, uint16_t offset);
uint16_t VideoLastSegment();  // tests: the segment of the last store

// Cells by screen position, 1-based.
uint8_t ScreenChar(int row, int col);
uint8_t ScreenAttr(int row, int col);

// The screen as at power-on: blank cells, cursor home with its default shape.
void ScreenReset();
// The visible cells: 4000 bytes, character then attribute, row by row.
const uint8_t* ScreenCells();
// Cell writes for the console, 1-based; cells off the screen are ignored.
void ScreenPut(int row, int col, uint8_t ch, uint8_t attr);
void ScreenFill(int row, int fromCol, int toCol, uint8_t ch, uint8_t attr);
// Moves rows top+1..bottom of the rectangle up by one; the bottom row becomes
// blanks in attr.
void ScreenScrollUp(int left, int top, int right, int bottom, uint8_t attr);

// Cursor shape and position for the video BIOS (0-based row and column).
void ScreenSetCursor(int row0, int col0);
void ScreenCursor(int* row0, int* col0);
void ScreenSetCursorShape(uint8_t start, uint8_t end);
void ScreenCursorShape(uint8_t* start, uint8_t* end);
// Whether the shape shows a cursor and it sits on the screen.
bool ScreenCursorVisible();

// Redraws the changed cells on the terminal display, if one is attached.
void ScreenRefresh();
// Monotonic counter bumped at every change, for the display's redraw test.
uint64_t ScreenGeneration();
// A view of the screen besides the terminal display (the sysop's seat),
// told after every change, so that a long burst of output that looks for no
// key still reaches it now and then; nullptr: none.
using ScreenWatcher = void (*)();
void SetScreenWatcher(ScreenWatcher watcher);

}  // namespace platform
