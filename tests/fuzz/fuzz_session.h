#pragma once
// A door session for the fuzz targets that drive the door itself: node 1's
// drop files in the target's work directory, the caller on an in-memory line
// (COM1), a BIOS clock that runs on only while the door waits, with the
// caller counted as busy and time left that never runs out, so that nothing
// but the input can end the session. A session end (or any program end)
// during an input breaks the target's invariant.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "comm/port.h"
#include "door/input/key_input.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "fuzz/fuzz_input.h"
#include "platform/bios/ticks.h"
#include "platform/host/env.h"
#include "platform/pc/machine.h"
#include "support/door_reset.h"
#include "support/key_wait_testing.h"
#include "support/memory_line.h"
#include "support/ticks_testing.h"

namespace fuzz {

struct DoorSessionState {
    uint32_t now = 400000;
    std::shared_ptr<platform::MemoryLineEnd> line;
    bool inInput = false;
};
inline DoorSessionState gDoor;

inline uint32_t DoorTicks() { return gDoor.now; }

// For the targets' idle waits: the clock runs on by the time the door waits
// (a wait bounded by the clock, such as the one for an escape pair's second
// byte, must end), the caller counts as having typed just now, and the card
// moves what the line holds.
inline void RunClockFor(uint32_t millis) {
    gDoor.now += static_cast<uint32_t>(millis / 54.9254) + 1;
    Session.LastKeyTick = gDoor.now;
    for (int i = 0; i < 4; ++i) platform::MachinePoll();
}

inline void EndDuringInput() {
    if (!gDoor.inInput) return;
    std::fputs("invariant broken: the input ended the session or the program\n", stderr);
    std::abort();
}

// Once per process: the drop files (the target may add to them first) and
// the environment. Returns the work directory.
template <typename Configure>
const std::filesystem::path& DoorWorkDir(const char* target, Configure configure) {
    static const std::filesystem::path dir = [&] {
        const std::filesystem::path d = WorkDir(target);
        NodeConfigRecord config;
        config.SetDropDir(d.string());
        config.SetCaptureDir(d.string());
        config.SetComPort(1);
        DoorInfoRecord info;
        info.SetUserName("Fuzz Caller");
        info.SetSecondsLeft(INT32_MAX / 2);
        info.SetStatusLineOn(true);
        info.SetTerminalType("ANS");
        info.SetConnectSpeed(19200);
        configure(d, config, info);
        std::ofstream(d / "CONFIG.1", std::ios::binary)
            .write(reinterpret_cast<const char*>(config.Bytes()), NodeConfigRecord::kSize);
        std::ofstream(d / "SXDOOR.1", std::ios::binary)
            .write(reinterpret_cast<const char*>(info.Bytes()), DoorInfoRecord::kSize);
        setenv("SYSTEM", d.c_str(), 1);
        static char* args[3] = {const_cast<char*>("pelzolog"), const_cast<char*>("1"), const_cast<char*>("0")};
        platform::SetCommandLine(3, args);
        platform::SetTickSource(DoorTicks);
        std::atexit(EndDuringInput);
        return d;
    }();
    return dir;
}

// A fresh session, as the door library's start makes it; the idle wait is
// the target's.
inline void StartDoorSession(void (*wait)(uint32_t)) {
    if (Session.Port) PortClose(Session.Port);
    support::ResetDoor();
    SetKeyIdleWait(wait);
    gDoor.line = platform::AttachMemoryLine(1);
    gDoor.now = 400000;
    Session.SessionStartTick = gDoor.now;
    DoorStartup();
}

}  // namespace fuzz
