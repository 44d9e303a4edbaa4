#pragma once
// Telnet callers: a listening socket on 127.0.0.1 that serves one caller, or
// an inherited telnet socket.
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

// Waits on 127.0.0.1:port for one telnet caller, then serves it.
std::unique_ptr<HostLine> OpenListenLine(int port);
// Speaks telnet on an inherited, connected socket.
std::unique_ptr<HostLine> OpenTelnetLine(int fd);

}  // namespace platform
