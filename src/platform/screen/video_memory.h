#pragma once
// Text video memory: 2000 cells of a CP437 character and an attribute, 160
// bytes to a row, at segment B800h (B000h in mode 7: both name the same cells
// here, the one screen there is).
#include <cstdint>

namespace platform {

void VideoStoreWord(uint16_t segment, uint16_t offset, uint16_t word);
uint16_t VideoLoadWord(uint16_t segment, uint16_t offset);
uint16_t VideoLastSegment();  // tests: the segment of the last store

// Cells by screen position, 1-based.
uint8_t ScreenChar(int row, int col);
uint8_t ScreenAttr(int row, int col);
void ScreenClear(uint8_t attr);

// Cursor shape and position for the video BIOS (0-based row and column).
void ScreenSetCursor(int row0, int col0);
void ScreenCursor(int* row0, int* col0);
void ScreenSetCursorShape(uint8_t start, uint8_t end);
void ScreenCursorShape(uint8_t* start, uint8_t* end);

// Redraws the changed cells on the terminal display, if one is attached.
void ScreenRefresh();
// Monotonic counter bumped at every change, for the display's redraw test.
uint64_t ScreenGeneration();

}  // namespace platform
