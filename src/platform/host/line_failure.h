#pragma once
// Inside the host lines: why the line being opened could not be, or why
// a line that waited for its caller got none.
#include <memory>
#include <string>

#include "platform/host/host_line.h"

namespace platform {

// An opener that fails says why (a short text: "descriptor 9 is not open")
// and returns this; the reason reaches the sysop through HostLineFailure.
std::unique_ptr<HostLine> LineOpenFailed(std::string reason);
// The same with the host's text for the error number.
std::unique_ptr<HostLine> LineOpenFailedErrno(std::string what, int hostErrno);
// The wait for the caller of the line opened last ended without one: the
// reason, after the COM port and its setting, for HostLineFailure.
void CallerWaitFailed(const std::string& why);

}  // namespace platform
