// A small door on the door library, for the key routine's end-to-end tests
// and the input benchmarks: the real start-up (door library, drop files,
// port, local screen), then a prompt loop on the key routine.
//
//   key_probe NODE OUTDIR lines   prompts and reads lines with DoorReadLine;
//                                 each goes to OUTDIR/lines, "quit" ends
//   key_probe NODE OUTDIR keys    every key DoorReadKey returns goes to
//                                 OUTDIR/keys in hex, one a line
//
// OUTDIR/pid holds the process id once the door waits for its first key.
// The session ends the way the key routine ends it (carrier, time, signals,
// the sysop's keys); "quit" is the normal end of a main body.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "door/input/key_input.h"
#include "door/input/line_input.h"
#include "door/output/color_writer.h"
#include "platform/dos/env.h"
#include "platform/dos/exit.h"

namespace {

void Append(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    f << text << std::flush;
}

[[noreturn]] void Lines(const std::string& dir) {
    for (;;) {
        DoorWriteColor("@X0EYour answer: @X07");
        const String255 line = DoorReadLine(40);
        DoorWriteLn("");
        Append(dir + "/lines", line.Str() + "\n");
        if (line == std::string_view("quit")) platform::DosExit(0);
    }
}

[[noreturn]] void Keys(const std::string& dir) {
    for (;;) {
        const char key = DoorReadKey();
        if (key == 0) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X\n", static_cast<unsigned char>(key));
        Append(dir + "/keys", hex);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: key_probe NODE OUTDIR lines|keys\n");
        return 2;
    }
    const std::string dir = argv[2], mode = argv[3];
    platform::SetCommandLine(2, argv);  // the node is the door's only argument
    SystemStartup();
    DoorWriteColorLn("@X0Bkey probe ready");
    Append(dir + "/pid", std::to_string(getpid()) + "\n");
    if (mode == "keys") Keys(dir);
    Lines(dir);
}
