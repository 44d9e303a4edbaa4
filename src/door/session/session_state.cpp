#include "door/session/session_state.h"

#include "core/constinit.h"

PELZO_CONSTINIT DoorSessionState Session;

void ResetSessionState() {
    // A capture file left open by an earlier test is closed rather than
    // leaked; its text is flushed on the way.
    if (Session.CaptureOpen) platform::TextClose(Session.CaptureFile);
    Session = DoorSessionState{};
}
