// The sysop's files with any bytes in them, shown to a caller on an in-memory
// line: PelzoLog.Cnf, a logon script with its "@TYPE:" and "@DOOR:" codes,
// and a shown screen file with colour codes, pause codes and More prompts
// (the caller answers every prompt with Enter). The first input byte picks
// what is fuzzed; the rest is split into the files. Whatever they hold, the
// script and the display return, the script name read from PelzoLog.Cnf is
// the line the text rules give, and nothing ends the session.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/script_runner.h"
#include "app/selector_state.h"
#include "comm/port.h"
#include "comm/serial_init.h"
#include "door/input/key_input.h"
#include "door/output/door_text.h"
#include "door/output/file_display.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/bios/ticks.h"
#include "app/main_body.h"
#include "platform/dos/env.h"
#include "platform/dos/exit.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"

namespace {

namespace fs = std::filesystem;

uint32_t gNow = 400000;
uint32_t Ticks() { return gNow; }
std::shared_ptr<platform::MemoryLineEnd> gLine;

// The clock runs on by the time the door waits, with the caller counted as
// busy (no inactivity end); a prompt that waits gets the caller's Enter.
void Wait(uint32_t millis) {
    gNow += static_cast<uint32_t>(millis / 54.9254) + 1;
    Session.LastKeyTick = gNow;
    for (int i = 0; i < 4; ++i) platform::MachinePoll();
    if (gLine->Waiting() == 0) gLine->Send("\r");
}

bool gInRun = false;
void ExitInsideRun() {
    if (!gInRun) return;
    std::fputs("invariant broken: the files ended the session or the program\n", stderr);
    std::abort();
}

char* gArgs[3] = {const_cast<char*>("pelzolog"), const_cast<char*>("1"), const_cast<char*>("0")};

const fs::path& Dir() {
    static const fs::path dir = [] {
        const fs::path d = fuzz::WorkDir("door_files");
        fs::create_directories(d / "text");
        NodeConfigRecord config;
        config.SetDropDir(d.string());
        config.SetCaptureDir(d.string());
        config.SetComPort(1);
        config.SetTextDirs(0, (d / "text").string());
        config.SetDoorDirs(0, (d / "doors").string());
        DoorInfoRecord info;
        info.SetUserName("Fuzz Caller");
        info.SetSecondsLeft(INT32_MAX / 2);  // time never runs out here
        info.SetStatusLineOn(true);
        info.SetTerminalType("ANS");
        info.SetConnectSpeed(19200);
        info.SetScreenLines(5);  // More prompts come often
        std::ofstream(d / "CONFIG.1", std::ios::binary)
            .write(reinterpret_cast<const char*>(config.Bytes()), NodeConfigRecord::kSize);
        std::ofstream(d / "SXDOOR.1", std::ios::binary)
            .write(reinterpret_cast<const char*>(info.Bytes()), DoorInfoRecord::kSize);
        setenv("SYSTEM", d.c_str(), 1);
        unsetenv("COMSPEC");  // an @DOOR: code starts nothing
        platform::SetCommandLine(3, gArgs);
        platform::SetTickSource(Ticks);
        if (chdir(d.c_str()) != 0) std::abort();
        std::atexit(ExitInsideRun);
        InstallDoorTextDriver();  // as the door library's start does
        return d;
    }();
    return dir;
}

void StartSession() {
    Dir();
    if (Session.Port) PortClose(Session.Port);
    ResetSessionState();
    ResetSelectorState();
    ResetFileDisplay();
    KeyInputReset();
    platform::ScreenReset();
    platform::ConsoleInit();
    platform::HeapReset();
    platform::MachineReset();
    platform::KeyQueueClear();
    SerialLayerReset();
    SetKeyIdleWait(Wait);
    gLine = platform::AttachMemoryLine(1);
    gNow = 400000;
    Session.SessionStartTick = gNow;
    DoorStartup();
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

// Line n as the text rules read it: CR ends a line (LF right after belongs to
// it), Ctrl-Z ends the file, 255 characters at most.
std::string ReferenceLine(const std::string& file, int n) {
    std::string line;
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
        line.clear();
        while (i < file.size() && file[i] != '\r' && file[i] != 0x1A) {
            if (line.size() < 255) line += file[i];
            ++i;
        }
        if (i < file.size() && file[i] == '\r') {
            ++i;
            if (i < file.size() && file[i] == '\n') ++i;
        }
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Reader in{data, size};
    gInRun = true;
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
    gInRun = false;
    return 0;
}
