#pragma once
// connect:PORT and connect:HOST:PORT: the door connects to a BBS host that
// offers its caller on a TCP port (ENiGMA's "socket" doors) and carries
// plain bytes, no telnet. Carrier is up until the peer closes.
#include <memory>
#include <string_view>

#include "platform/host/host_line.h"

namespace platform {

// `target` is what follows "connect:": a port (on 127.0.0.1) or host:port,
// the host an IPv4 address, an IPv6 one in brackets, or localhost. Waits for the
// connection at most a few seconds, and not past a hang-up or terminate
// signal. nullptr (the reason said) when no connection is made.
std::unique_ptr<HostLine> OpenConnectLine(std::string_view target);

}  // namespace platform
