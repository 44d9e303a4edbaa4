#include "door/session/door_child.h"

#include "comm/port.h"
#include "door/session/door_session.h"
#include "door/session/session_state.h"
#include "platform/dos/child.h"
#include "platform/dos/exit.h"
#include "platform/lines/host_line.h"

namespace {

constexpr uint16_t kDrainTicks = 100;

bool CallerOnPort() { return !Session.DoorInfo.LocalSession() && Session.Port != nullptr; }

}  // namespace

void DoorRunChild(std::string_view program, std::string_view commandTail) {
    if (CallerOnPort()) PortDrain(Session.Port, kDrainTicks);
    platform::RunChildProgram(program, commandTail);

    // The hang-up of a caller who left during the run: nothing else would
    // notice it before the next key is asked for.
    const bool carrierLost = CallerOnPort() && !PortCarrier(Session.Port);
    if (carrierLost) Session.DoorInfo.SetCarrierLost(true);
    if (carrierLost || platform::TerminateRequested()) {
        DoorShutdown();
        platform::DosExit(0);
    }
}
