#pragma once
// Inside the seat: the socket address of a path, for both sides.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::seat {

// False when the path does not fit a Unix-domain socket address.
bool SeatAddress(const std::string& path, sockaddr_un* addr);

// The owner of the node's SXDOOR.<node> in the drop directory (a DOS name);
// false when there is none to look at.
bool DropFilesOwner(uint8_t node, std::string_view dropDirDos, uid_t* owner);

}  // namespace platform::seat
