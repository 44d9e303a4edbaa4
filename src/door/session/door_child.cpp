#include "door/session/door_child.h"

#include "comm/port.h"
#include "door/session/door_session.h"
#include "door/session/session_state.h"
#include "platform/dos/child.h"
#include "platform/lines/host_line.h"
#include "platform/pc/machine.h"

namespace {

constexpr uint16_t kDrainTicks = 100;
constexpr uint32_t kLookMillis = 20;

bool CallerOnPort() { return !Session.DoorInfo.LocalSession() && Session.Port != nullptr; }

}  // namespace

void DoorRunChild(std::string_view program, std::string_view commandTail) {
    if (CallerOnPort()) PortDrain(Session.Port, kDrainTicks);
    platform::RunChildProgram(program, commandTail);
    // A moment for the line to tell what happened to it meanwhile (a hang-up
    // shows at once; with nothing to tell this is the whole wait).
    platform::IdleWait(kLookMillis);

    // A caller who hung up during the run, or the BBS stopping the door:
    // the rest of the script would go to no one, so the session ends now as
    // the key routine would end it.
    if (platform::HangupSignalled() || (CallerOnPort() && !PortCarrier(Session.Port))) {
        Session.DoorInfo.SetCarrierLost(true);
        DoorEndSession();
    }
    if (platform::TerminateRequested()) DoorEndSession();
}
