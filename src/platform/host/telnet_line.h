#pragma once
// Telnet callers: a listening socket on 127.0.0.1 that serves one caller, or
// an inherited telnet socket.
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

// Listens on 127.0.0.1:port for one telnet caller, without waiting: the
// line serves the caller once it took one (HostLine::TakeCaller).
std::unique_ptr<HostLine> OpenListenLine(int port);
// Speaks telnet on an inherited, connected socket.
std::unique_ptr<HostLine> OpenTelnetLine(int fd);

}  // namespace platform
