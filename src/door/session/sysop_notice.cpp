#include "door/session/sysop_notice.h"

#include <string>

#include "door/session/door_session.h"
#include "door/session/session_state.h"
#include "platform/host/door_log.h"
#include "platform/screen/console.h"
#include "platform/screen/local_message.h"

void DoorSysopNotice(std::string_view text) {
    // The line goes where the tracked cursor stands, and the session's next
    // text below it.
    int top = 1;
    platform::ConWindowRect(nullptr, &top, nullptr, nullptr);
    if (Session.LocalX > 1) {
        platform::ConGotoXY(Session.LocalX, Session.LocalY - top + 1);
        platform::ConWrite("\r\n", 2);
    } else {
        platform::ConGotoXY(1, Session.LocalY - top + 1);
    }
    platform::LocalMessage(text);
    platform::DoorLog("warning: " + std::string(text));
    TrackConsoleCursor();
}
