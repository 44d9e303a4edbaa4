// A door stand-in of the seat test: the door library started as pelzolog
// starts it, a screen of colours, blink and CP437 glyphs, then the key
// routine polled for ever, so that the sysop's keys sent through the attach
// program act as at a local console (Alt-H ends it with exit code 0).
// Whenever the virtual screen changed it is written to DUMPDIR in the form
// display_probe's check reads (screen.txt, attrs.txt, cursor.txt).
//
//   seat_probe DUMPDIR NODE MODE
#include <cstdio>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "door/input/color_write.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "platform/host/env.h"
#include "platform/screen/video_memory.h"
#include "screen_dump.h"

using namespace platform;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: seat_probe DUMPDIR NODE MODE\n");
        return 2;
    }
    const std::string dir = argv[1];
    SetCommandLine(argc - 1, argv + 1);
    SystemStartup();
    DoorWriteColorLn("@X0FThe seat probe @X1E on a blue field @X07 and @X8Cblinking red@X07.");
    // Ctrl-A is the colour writer's pause, so the glyphs below 20h start at 02h.
    DoorWriteColorLn("@X0A\xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB \x80\x82 \x02\x03 \xE1\xFE@X07 CP437 glyphs");
    for (int i = 1; i <= 30; ++i) DoorWriteColorLn("@X0" + std::string(1, "123456789ABCDEF"[i % 15]) + "line " + std::to_string(i));
    uint64_t dumped = 0;
    std::ofstream keys(dir + "/keys.txt", std::ios::trunc);
    for (;;) {
        const char k = DoorReadKey();
        if (k != 0) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", static_cast<uint8_t>(k));
            keys << hex << std::flush;
        }
        if (ScreenGeneration() != dumped) {
            dumped = ScreenGeneration();
            e2e::DumpScreen(dir);
        }
    }
}
