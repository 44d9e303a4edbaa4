#pragma once
// The sysop's two-row status line at the top of the local screen, written
// straight into video memory so that it never moves the cursor, and the local
// text window kept below it.
#include <cstdint>
#include <string_view>

enum StatusPart : uint8_t {
    StatusAll = 1,         // every field of both rows
    StatusClock = 3,       // "Left: " (only for a named caller) and free memory
    StatusBackground = 4,  // both rows blank in the status colours
    StatusFlags = 5,       // the "Flags:[" field
    StatusErase = 6,       // both rows blank, black on black
};

// Draws what the part names; never moves the cursor or changes the window.
void UpdateStatusLine(StatusPart part);
// Both rows afresh: the background, then every field.
void DrawStatusLine();

// Character i of the text (from 1) into the cell at column + i - 1 of the row
// (both from 1), attribute background * 16 + foreground kept to 8 bits
// (foreground + 128 blinks). No clipping at column 80: the text goes on at
// the next row; nothing is written past the end of the screen.
void WriteStatusText(int column, int row, std::string_view text, int foreground, int background);

// Puts the local text window below the status line (rows 3..BottomRow) when
// it is shown, else over rows 1..BottomRow; the cursor keeps its column and
// row relative to the window where the new window has them.
void SetDoorWindow();
