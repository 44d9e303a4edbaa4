#pragma once
// The text the virtual screen shows on a row, columns from..to (from 1).
#include <string>

#include "platform/screen/video_memory.h"

namespace support {

inline std::string ScreenRow(int row, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(platform::ScreenChar(row, c));
    return s;
}

}  // namespace support
