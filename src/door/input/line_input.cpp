// Line input: the caller's (or the sysop's) answer to a prompt, with echo,
// backspace and Ctrl-X, read through the key routine.
#include "door/input/line_input.h"

#include "core/control_chars.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "door/session/session_state.h"

namespace {

bool Printable(char key) { return static_cast<uint8_t>(key) >= 32; }

}  // namespace

String255 DoorReadLine(uint8_t maxLength) {
    String255 line;
    for (;;) {
        const char key = DoorReadKey();
        line = EditLineKey(line, key, maxLength);
        if (key == kEnter || Session.SysopInterrupt) return line;
    }
}

String255 EditLineKey(const String255& line, char key, uint8_t maxLength) {
    String255 result = line;
    if (key == kBackspace) {
        // On an empty line nothing is sent.
        if (result.Empty()) return result;
        result.SetLength(result.Length() - 1);
        DoorWrite("\b \b");
    } else if (key == kCtrlX) {
        DoorBackspace(static_cast<uint8_t>(result.Length()));
        result.SetLength(0);
    } else if (Printable(key) && result.Length() < maxLength) {
        result.Append(key);
        DoorWrite(std::string_view(&key, 1));
    }
    return result;
}
