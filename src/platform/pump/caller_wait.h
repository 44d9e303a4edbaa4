#pragma once
// The wait for a telnet caller on a listen: line, before the door has a
// session: its message on the local screen (standard error when headless),
// the sysop's keys and the seat served meanwhile.
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

// Waits until the line has its caller; true at once for every line that
// waits for none. False when the wait ended without one: Alt-H or Esc at the
// local keyboard or from the seat, or a hang-up or terminate signal (an
// interrupt or quit signal ends the program); the line is then without a
// caller for good and HostLineFailure says why.
bool WaitForCaller(HostLine& line);

// The host line for COMn (OpenHostLine), its caller waited for: nullptr when
// there is none to be had, with HostLineFailure saying why.
std::unique_ptr<HostLine> OpenCallerLine(int comNumber);

}  // namespace platform
