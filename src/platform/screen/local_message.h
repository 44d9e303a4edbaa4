#pragma once
// Messages for the sysop that are not part of the session: start-up failures,
// the runtime error report, what a host line has to say while it opens. They
// go to the local screen, and to standard error as well when the door runs
// headless (where a BBS logs a door's complaints).
#include <string_view>

namespace platform {

// The message on the local screen (lines separated by CR LF) and, when
// MessagesToStderr, each line made visible on standard error.
void LocalMessage(std::string_view text);

}  // namespace platform
