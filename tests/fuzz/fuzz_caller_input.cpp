// The caller's bytes into the door's input: the key routine, line input and
// sysop chat, on a door session with the caller on an in-memory line. The
// first input byte picks the reader (and line input's length); the rest is
// what the caller sends. Whatever arrives, every reader returns (a stuck
// loop shows as a time-out), the key routine never hands on more keys than
// bytes came, a read line never passes its length, and nothing ends the
// session: only carrier, time, inactivity and the sysop's keys may.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "comm/port.h"
#include "comm/serial_init.h"
#include "door/input/key_input.h"
#include "door/input/line_input.h"
#include "door/input/sysop_chat.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/bios/ticks.h"
#include "platform/dos/env.h"
#include "platform/dos/exit.h"
#include "platform/lines/host_line.h"
#include "platform/lines/memory_line.h"
#include "platform/pc/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

uint32_t gNow = 400000;
uint32_t Ticks() { return gNow; }
std::shared_ptr<platform::MemoryLineEnd> gLine;
bool gSysopEndsChat = false;
bool gCallerPressesEnter = false;

// The clock runs on by the time the door waits (the wait for the second
// byte of an escape pair is bounded by it); the caller counts as busy, so
// that inactivity never ends the session, and the time left never runs out.
// Once the caller's bytes are all taken, the sysop presses Esc to end a chat
// and the caller Enter to end a line.
void Wait(uint32_t millis) {
    gNow += static_cast<uint32_t>(millis / 54.9254) + 1;
    Session.LastKeyTick = gNow;
    for (int i = 0; i < 4; ++i) platform::MachinePoll();
    if (gSysopEndsChat && gLine->Waiting() == 0 && !platform::KeyPressed()) platform::KeyQueuePush(kEsc);
    // An escape pair may swallow the Enter after the caller's bytes: the
    // caller presses it again, as one would at a line that did not end.
    if (gCallerPressesEnter && gLine->Waiting() == 0) gLine->Send("\r");
}

bool gInRun = false;
void ExitInsideRun() {
    if (!gInRun) return;
    std::fputs("invariant broken: the caller's bytes ended the session\n", stderr);
    std::abort();
}

char* gArgs[3] = {const_cast<char*>("pelzolog"), const_cast<char*>("1"), const_cast<char*>("0")};

void StartSession() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = fuzz::WorkDir("caller_input");
        NodeConfigRecord config;
        config.SetDropDir(d.string());
        config.SetCaptureDir(d.string());
        config.SetComPort(1);
        DoorInfoRecord info;
        info.SetUserName("Fuzz Caller");
        info.SetSecondsLeft(INT32_MAX / 2);  // time never runs out here
        info.SetStatusLineOn(true);
        info.SetTerminalType("ANS");
        info.SetConnectSpeed(19200);
        std::ofstream(d / "CONFIG.1", std::ios::binary)
            .write(reinterpret_cast<const char*>(config.Bytes()), NodeConfigRecord::kSize);
        std::ofstream(d / "SXDOOR.1", std::ios::binary)
            .write(reinterpret_cast<const char*>(info.Bytes()), DoorInfoRecord::kSize);
        setenv("SYSTEM", d.c_str(), 1);
        platform::SetCommandLine(3, gArgs);
        platform::SetTickSource(Ticks);
        std::atexit(ExitInsideRun);
        return d;
    }();
    if (Session.Port) PortClose(Session.Port);
    ResetSessionState();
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Reader in{data, size};
    gInRun = true;
    const uint8_t mode = in.Byte();
    const std::string caller = in.Text(size);
    StartSession();
    gSysopEndsChat = false;
    gCallerPressesEnter = false;
    gLine->Send(caller);
    switch (mode % 3) {
        case 0: {  // the key routine
            std::size_t keys = 0;
            for (std::size_t i = 0; i < caller.size() + 64; ++i)
                if (DoorReadKey() != 0) ++keys;
            FUZZ_CHECK(keys <= caller.size(), "%zu keys from %zu bytes", keys, caller.size());
            // Plain typing arrives key for key.
            bool plain = true;
            for (char c : caller) plain = plain && c >= 0x20 && c <= 0x7E;
            FUZZ_CHECK(!plain || keys == caller.size(), "%zu keys from %zu typed", keys, caller.size());
            break;
        }
        case 1: {  // line input, ended by an Enter after what the caller sent
            const uint8_t length = static_cast<uint8_t>(mode / 3);
            gLine->Send("\r");
            gCallerPressesEnter = true;
            const String255 line = DoorReadLine(length);
            FUZZ_CHECK(line.Length() <= length, "line of %u for length %u", unsigned(line.Length()),
                       unsigned(length));
            break;
        }
        case 2:  // a chat the sysop ends once the caller has said it all
            gSysopEndsChat = true;
            ChatActive = true;
            SysopChat();
            break;
    }
    gInRun = false;
    return 0;
}
