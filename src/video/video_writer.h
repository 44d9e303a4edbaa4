#pragma once
// Direct video writer: texts stored with an attribute straight into text
// video memory, without moving the cursor or scrolling.
#include <cstdint>
#include <string_view>

#include "core/counted_string.h"

enum class AdapterKind : uint8_t { Mda = 0, Cga = 1, Ega = 2, Mcga = 3, Vga = 4 };

// Once at start-up: picks the video segment and whether stores wait for a
// retrace (only on a CGA, against snow).
void VideoInit();

// The characters of text from (row, col), both from 1, each with attr; a
// text that passes column 80 goes on at column 1 of the next row.
void VideoWriteString(std::string_view text, uint8_t row, uint8_t col, uint8_t attr);
template <std::size_t N>
inline void VideoWriteString(const CountedString<N>& text, uint8_t row, uint8_t col, uint8_t attr) {
    VideoWriteString(text.View(), row, col, attr);
}

uint8_t CurrentVideoMode();
AdapterKind DetectAdapter();

// Set by VideoInit: B000h in mode 7, else B800h.
uint16_t VideoSegment();
bool SnowWait();
