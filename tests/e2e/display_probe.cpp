// A small program of the display test, run inside tmux: draws a known local
// screen through the console and the video writer, writes what the virtual
// screen holds, then records the PC keys it reads until 'q'.
//
//   display_probe run OUTDIR     the program in the terminal
//   display_probe check OUTDIR CAPTURE
//                                compares `tmux capture-pane -p -e` output
//                                with the screen written by run
//   display_probe compare CAPTURE_A FIRST_A CAPTURE_B FIRST_B ROWS
//                                compares ROWS rows of two captures (from
//                                their rows FIRST_A and FIRST_B, 1-based),
//                                glyph by glyph and colour by colour
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "screen_dump.h"
#include "video/video_writer.h"

namespace {

using namespace platform;

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

void DrawScreen() {
    VideoInit();
    // A status line straight into video memory, as the door draws it.
    VideoWriteString(String255(" PelzoLogin display probe "), 1, 1, 0x1F);
    VideoWriteString(String255("blinking"), 1, 40, 0x8C);
    for (int fg = 0; fg < 16; ++fg)
        VideoWriteString(String255("#"), 2, static_cast<uint8_t>(1 + fg), static_cast<uint8_t>(fg));
    for (int bg = 0; bg < 8; ++bg)
        VideoWriteString(String255("bg"), 2, static_cast<uint8_t>(20 + 3 * bg), static_cast<uint8_t>(bg << 4 | 0x0F));

    ConWindow(1, 3, 80, 25);
    // More lines than the window holds: it scrolls.
    for (int i = 1; i <= 30; ++i) {
        ConTextColor(i % 15 + 1);
        std::string line = "console line " + std::to_string(i);
        ConWriteLine(line.data(), static_cast<int>(line.size()));
    }
    ConTextColor(14);
    ConTextBackground(1);
    const char box[] = "\xC9\xCD\xCD\xCD\xBB \xB0\xB1\xB2\xDB \x80\x61 \x82t\x82 \x01\x02\x03\x04\x05\x06 \xE1\xFE";
    ConWrite(box, static_cast<int>(sizeof box - 1));
    ConClrEol();
    ConNormVideo();
    ConGotoXY(10, 22);
    ScreenRefresh();
}

int Run(const std::string& dir) {
    ConsoleInit();
    DisplayInit();
    WriteFile(dir + "/attached", DisplayAttached() ? "attached\n" : "headless\n");
    if (!DisplayAttached()) return 0;
    DrawScreen();
    e2e::DumpScreen(dir);
    WriteFile(dir + "/ready", "ready\n");
    std::ofstream keys(dir + "/keys.txt", std::ios::trunc);
    for (;;) {
        uint8_t k = ReadKey();
        if (k == 'q') break;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", k);
        keys << hex << std::flush;
    }
    keys << "\n";
    DisplayShutdown();
    return 0;
}

// --- check ------------------------------------------------------------------

struct Cell {
    std::string glyph = " ";
    int fg = -1, bg = -1;  // -1: the terminal's default
    bool bold = false, blink = false;
    bool present = false;
};

struct Sgr {
    int fg = -1, bg = -1;
    bool bold = false, blink = false;
};

void ApplySgr(const std::string& params, Sgr* s) {
    std::vector<int> p;
    std::stringstream in(params);
    std::string item;
    while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) *s = Sgr{};
        else if (v == 1) s->bold = true;
        else if (v == 5) s->blink = true;
        else if (v == 22) s->bold = false;
        else if (v == 25) s->blink = false;
        else if (v >= 30 && v <= 37) s->fg = v - 30;
        else if (v == 39) s->fg = -1;
        else if (v >= 40 && v <= 47) s->bg = v - 40;
        else if (v == 49) s->bg = -1;
        else if (v >= 90 && v <= 97) s->fg = v - 90 + 8;
        else if (v >= 100 && v <= 107) s->bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (v == 38 ? s->fg : s->bg) = p[i + 2];
            i += 2;
        } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            i += 4;  // true colour: not used by the display
        }
    }
}

// tmux carries the attributes of one line on into the next.
std::vector<Cell> ParseCaptureLine(const std::string& line, Sgr& s) {
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
            std::size_t end = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), &s);
            i = end + 1;
            continue;
        }
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        Cell cell;
        cell.glyph = line.substr(i, len);
        cell.fg = s.fg;
        cell.bg = s.bg;
        cell.bold = s.bold;
        cell.blink = s.blink;
        cell.present = true;
        cells.push_back(cell);
        i += len;
    }
    return cells;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

// The terminal's colour number for a PC colour.
int TerminalColour(int pc) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[pc & 7] + ((pc & 8) ? 8 : 0);
}

int Check(const std::string& dir, const std::string& capturePath) {
    std::vector<std::string> attrs = ReadLines(dir + "/attrs.txt");
    std::vector<std::string> capture = ReadLines(capturePath);
    // The expected glyphs come from the screen bytes again, not from the
    // dump, so a wrong table entry cannot hide on both sides.
    std::vector<std::string> text = ReadLines(dir + "/screen.txt");
    if (attrs.size() < static_cast<std::size_t>(kScreenRows) || text.size() < static_cast<std::size_t>(kScreenRows)) {
        std::cerr << "no screen dump in " << dir << "\n";
        return 2;
    }
    int faults = 0;
    Sgr captured, plain;
    for (std::size_t r = 0; r < kScreenRows; ++r) {
        std::vector<Cell> got = r < capture.size() ? ParseCaptureLine(capture[r], captured) : std::vector<Cell>{};
        std::vector<Cell> want = ParseCaptureLine(text[r], plain);
        for (std::size_t c = 0; c < kScreenCols; ++c) {
            const int attr = std::stoi(attrs[r].substr(2 * c, 2), nullptr, 16);
            const Cell& w = want[c];
            const Cell blank;
            const Cell& g = c < got.size() ? got[c] : blank;
            std::ostringstream where;
            where << "row " << r + 1 << " col " << c + 1 << ": ";
            if (!g.present) {
                if (w.glyph != " ") {
                    std::cerr << where.str() << "missing '" << w.glyph << "'\n";
                    ++faults;
                }
                continue;  // trailing blanks may be trimmed by tmux
            }
            if (g.glyph != w.glyph) {
                std::cerr << where.str() << "'" << g.glyph << "' where '" << w.glyph << "' belongs\n";
                ++faults;
                continue;
            }
            const int fg = TerminalColour(attr & 0x0F), bg = TerminalColour((attr >> 4) & 7);
            const bool blink = (attr & 0x80) != 0;
            // Bright colours may come as colours 8-15 or as bold 0-7.
            const bool fgOk = g.fg == fg || (g.bold && g.fg + 8 == fg);
            if (w.glyph != " " && !fgOk) {
                std::cerr << where.str() << "foreground " << g.fg << (g.bold ? " bold" : "") << ", want " << fg << "\n";
                ++faults;
            }
            if (g.bg != bg) {
                std::cerr << where.str() << "background " << g.bg << ", want " << bg << "\n";
                ++faults;
            }
            if (g.blink != blink) {
                std::cerr << where.str() << "blink " << g.blink << ", want " << blink << "\n";
                ++faults;
            }
            if (faults > 20) return 1;
        }
    }
    return faults ? 1 : 0;
}

// A cell's colours as the picture shows them, whichever way a terminal
// spelled them: bright as colour 8-15 or as bold, the default colours as
// light grey on black (what the door's screen starts as).
struct Shown {
    int fg, bg;
    bool blink;
};
Shown ShownColours(const Cell& c) {
    int fg = c.fg < 0 ? 7 : c.fg;
    if (c.bold && fg < 8) fg += 8;
    return {fg, c.bg < 0 ? 0 : c.bg, c.blink};
}

// Every row of a capture as cells, the attributes carried from row to row
// as tmux does.
std::vector<std::vector<Cell>> CaptureCells(const std::string& path) {
    std::vector<std::vector<Cell>> rows;
    Sgr s;
    for (const std::string& line : ReadLines(path)) rows.push_back(ParseCaptureLine(line, s));
    return rows;
}

int Compare(const std::string& pathA, int firstA, const std::string& pathB, int firstB, int rows) {
    const auto a = CaptureCells(pathA), b = CaptureCells(pathB);
    int faults = 0;
    for (int r = 0; r < rows; ++r) {
        const std::size_t ra = static_cast<std::size_t>(firstA - 1 + r), rb = static_cast<std::size_t>(firstB - 1 + r);
        for (std::size_t c = 0; c < static_cast<std::size_t>(kScreenCols); ++c) {
            const Cell blank;
            const Cell& x = ra < a.size() && c < a[ra].size() ? a[ra][c] : blank;
            const Cell& y = rb < b.size() && c < b[rb].size() ? b[rb][c] : blank;
            std::ostringstream where;
            where << "row " << ra + 1 << "/" << rb + 1 << " col " << c + 1 << ": ";
            if (x.glyph != y.glyph) {
                std::cerr << where.str() << "'" << x.glyph << "' against '" << y.glyph << "'\n";
                ++faults;
            } else if (x.present && y.present) {
                // A trimmed cell is a blank of unknown colour; a blank's
                // foreground shows nothing.
                const Shown sx = ShownColours(x), sy = ShownColours(y);
                if ((x.glyph != " " && sx.fg != sy.fg) || sx.bg != sy.bg || sx.blink != sy.blink) {
                    std::cerr << where.str() << "'" << x.glyph << "' in " << sx.fg << " on " << sx.bg
                              << (sx.blink ? " blinking" : "") << " against " << sy.fg << " on " << sy.bg
                              << (sy.blink ? " blinking" : "") << "\n";
                    ++faults;
                }
            }
            if (faults > 20) return 1;
        }
    }
    return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "run") return Run(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "check") return Check(argv[2], argv[3]);
    if (argc == 7 && std::string(argv[1]) == "compare")
        return Compare(argv[2], std::stoi(argv[3]), argv[4], std::stoi(argv[5]), std::stoi(argv[6]));
    std::cerr << "usage: display_probe run OUTDIR | check OUTDIR CAPTURE"
                 " | compare CAPTURE_A FIRST_A CAPTURE_B FIRST_B ROWS\n";
    return 2;
}
