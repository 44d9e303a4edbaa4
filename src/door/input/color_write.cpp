// The colour writes with their pause prompt.
#include "door/input/color_write.h"

#include "core/control_chars.h"
#include "core/counted_string.h"
#include "door/input/key_input.h"
#include "door/output/color_writer.h"
#include "door/session/session_state.h"

namespace {

constexpr std::string_view kPauseText = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";

// The colour write of a text of the door's own (at most 255 characters): the
// pause's own write may reuse the caller's buffer, so a caller's text is
// copied first.
void WriteOwnColorText(std::string_view t) {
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

}  // namespace

void DoorWriteColor(std::string_view text) {
    const String255 copy(text);
    WriteOwnColorText(copy.View());
}

void DoorWriteColorLn(std::string_view text) {
    String255 line(text);
    line.Append("\r\n");
    WriteOwnColorText(line.View());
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
