// The caller's bytes into the door's input: the key routine, line input and
// sysop chat, on a door session with the caller on an in-memory line. The
// first input byte picks the reader (and line input's length); the rest is
// what the caller sends. Whatever arrives, every reader returns (a stuck
// loop shows as a time-out), the key routine never hands on more keys than
// bytes came, a read line never passes its length, and nothing ends the
// session: only carrier, time, inactivity and the sysop's keys may.
#include <cstdint>
#include <string>

#include "core/control_chars.h"
#include "door/input/key_input.h"
#include "door/input/line_input.h"
#include "door/input/sysop_chat.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_session.h"
#include "platform/pump/pump.h"
#include "platform/screen/keyboard.h"

namespace {


bool gSysopEndsChat = false;
bool gCallerPressesEnter = false;

// Once the caller's bytes are all taken, the sysop presses Esc to end a chat
// and the caller Enter to end a line: an escape pair may swallow the Enter
// after the caller's bytes, and the caller presses it again, as one would at
// a line that did not end.
void Wait(uint32_t millis) {
    fuzz::RunClockFor(millis);
    const bool allTaken = fuzz::gDoor.line->Waiting() == 0;
    if (gSysopEndsChat && allTaken && !platform::KeyPressed()) platform::KeyQueuePush(kEsc);
    if (gCallerPressesEnter && allTaken) fuzz::gDoor.line->Send("\r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Reader in{data, size};
    fuzz::gDoor.inInput = true;
    const uint8_t mode = in.Byte();
    const std::string caller = in.Text(size);
    fuzz::DoorWorkDir("caller_input", [](auto&, auto&, auto&) {});
    fuzz::StartDoorSession(Wait);
    gSysopEndsChat = false;
    gCallerPressesEnter = false;
    fuzz::gDoor.line->Send(caller);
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
            fuzz::gDoor.line->Send("\r");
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
    fuzz::gDoor.inInput = false;
    return 0;
}
