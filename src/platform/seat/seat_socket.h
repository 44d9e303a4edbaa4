#pragma once
// Inside the seat: the socket address of a path, for both sides.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace platform::seat {

// False when the path does not fit a Unix-domain socket address.
bool SeatAddress(const std::string& path, sockaddr_un* addr);

}  // namespace platform::seat
