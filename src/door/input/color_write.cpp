// The colour writes with their pause prompt.
#include "door/input/color_write.h"

#include "core/control_chars.h"
#include "core/counted_string.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "door/session/session_state.h"

namespace {

constexpr std::string_view kPauseText = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";

}  // namespace

void DoorWriteColor(std::string_view text) {
    String255 copy(text);  // our own copy: the pause's write may reuse the caller's text
    std::string_view t = copy.View();
    HideCursor();
    Session.LastWriteLen = 0;
    for (;;) {
        t.remove_prefix(WriteColorUntilPause(t));
        if (t.empty()) break;
        ShowCursor();
        DoorPause();
        HideCursor();
        t.remove_prefix(1);  // the Ctrl-A
    }
    PlaceCursor(Session.LocalX, Session.LocalY);
    ShowCursor();
}

void DoorWriteColorLn(std::string_view text) {
    String255 line(text);
    line.Append("\r\n");
    DoorWriteColor(line.View());
}

void DoorPause() {
    Session.SysopInterrupt = false;
    DoorWriteColor(kPauseText);
    for (;;) {
        const char key = DoorReadKey();
        if (key == kEnter || key == ' ' || Session.SysopInterrupt) break;
    }
    DoorBackspace(Session.LastWriteLen);
    Session.LineCount = 0;
}
