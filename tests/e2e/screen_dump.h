#pragma once
// The virtual screen written out for the scripted tests, in the form
// display_probe's check reads: screen.txt (glyphs as UTF-8, a line a row),
// attrs.txt (attribute bytes in hex, a line a row), cursor.txt ("col,row",
// 0-based). Each file is written whole under another name and renamed, so a
// script never reads one half written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/cp437.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"

namespace e2e {

inline void WriteWholeFile(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string tmp = dir + "/." + name;
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::filesystem::rename(tmp, dir + "/" + name);
}

inline void DumpScreen(const std::string& dir) {
    using namespace platform;
    std::ostringstream text, attrs;
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
            text << Cp437ToUtf8(ScreenChar(r, c));
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", ScreenAttr(r, c));
            attrs << hex;
        }
        text << '\n';
        attrs << '\n';
    }
    int row0, col0;
    ScreenCursor(&row0, &col0);
    WriteWholeFile(dir, "attrs.txt", attrs.str());
    WriteWholeFile(dir, "cursor.txt", std::to_string(col0) + "," + std::to_string(row0) + "\n");
    WriteWholeFile(dir, "screen.txt", text.str());
}

}  // namespace e2e
