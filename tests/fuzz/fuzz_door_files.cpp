// The sysop's files with any bytes in them, shown to a caller on an in-memory
// line: PelzoLog.Cnf, a logon script with its "@TYPE:" and "@DOOR:" codes,
// and a shown screen file with colour codes, pause codes and More prompts
// (the caller answers every prompt with Enter). The first input byte picks
// what is fuzzed; the rest is split into the files. Whatever they hold, the
// script and the display return, the script name read from PelzoLog.Cnf is
// the line the text rules give, and nothing ends the session.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_body.h"
#include "app/script_runner.h"
#include "app/selector_state.h"
#include "door/input/file_display.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"

namespace {

namespace fs = std::filesystem;

// A prompt that waits gets the caller's Enter.
void Wait(uint32_t millis) {
    fuzz::RunClockFor(millis);
    if (fuzz::gDoor.line->Waiting() == 0) fuzz::gDoor.line->Send("\r");
}

const fs::path& Dir() {
    return fuzz::DoorWorkDir("door_files", [](const fs::path& d, NodeConfigRecord& config, DoorInfoRecord& info) {
        fs::create_directories(d / "text");
        config.SetTextDirs(0, (d / "text").string());
        config.SetDoorDirs(0, (d / "doors").string());
        info.SetScreenLines(5);  // More prompts come often
        unsetenv("COMSPEC");     // an @DOOR: code starts nothing
        fs::current_path(d);     // where the door looks for PelzoLog.Cnf
    });
}

void StartSession() {
    Dir();
    ResetSelectorState();
    ResetFileDisplay();
    fuzz::StartDoorSession(Wait);
    ReadDropFiles("1");
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A file name from the input must stay inside the fuzz directory: a script
// may name any file, and /dev/zero would show for ever.
std::string Tame(std::string bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '.' && bytes[i + 1] == '.') bytes[i + 1] = '_';
    return bytes;
}

// Line n as the text rules read it: CR or LF ends a line (an LF right after
// the CR belongs to it), Ctrl-Z ends the file, 255 characters at most.
std::string ReferenceLine(const std::string& file, int n) {
    std::string line;
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
        line.clear();
        while (i < file.size() && file[i] != '\r' && file[i] != '\n' && file[i] != 0x1A) {
            if (line.size() < 255) line += file[i];
            ++i;
        }
        if (i < file.size() && file[i] == '\n') {
            ++i;
        } else if (i < file.size() && file[i] == '\r') {
            ++i;
            if (i < file.size() && file[i] == '\n') ++i;
        }
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Reader in{data, size};
    fuzz::gDoor.inInput = true;
    const uint8_t mode = in.Byte();
    const std::size_t firstSize = in.Byte() * 8u;
    const std::string first = in.Text(firstSize);
    const std::string second = in.Text(size);
    StartSession();
    switch (mode % 3) {
        case 0:  // a shown file
            WriteFile(Dir() / "text" / "SHOWN.ANS", first + second);
            DoorDisplayFile((Dir() / "text" / "SHOWN.ANS").string(), (mode & 0x80) != 0);
            break;
        case 1:  // a logon script, with the file its @TYPE: codes may name
            WriteFile(Dir() / "PelzoLog.Cnf", "SCRIPT.1\r\n");
            WriteFile(Dir() / "SCRIPT.1", Tame(first));
            WriteFile(Dir() / "text" / "NEWS.TXT", second);
            RunLogonScript(1);
            break;
        case 2: {  // PelzoLog.Cnf
            const std::string cnf = first + second;
            WriteFile(Dir() / "PelzoLog.Cnf", cnf);
            for (int n = 1; n <= 4; ++n) {
                const std::string got = ScriptNameFor("PelzoLog.Cnf", n);
                FUZZ_CHECK(got == ReferenceLine(cnf, n), "line %d of PelzoLog.Cnf read wrong", n);
            }
            break;
        }
    }
    fuzz::gDoor.inInput = false;
    return 0;
}
