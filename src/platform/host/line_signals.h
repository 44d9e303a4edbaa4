#pragma once
// Inside the host lines: why the line being opened could not be.
#include <memory>
#include <string>

#include "platform/host/host_line.h"

namespace platform {

// An opener that fails says why (a short text: "descriptor 9 is not open")
// and returns this; the reason reaches the sysop through HostLineFailure.
std::unique_ptr<HostLine> LineOpenFailed(std::string reason);
// The same with the host's text for the error number.
std::unique_ptr<HostLine> LineOpenFailedErrno(std::string what, int hostErrno);

}  // namespace platform
