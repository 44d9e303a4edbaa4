// Where a node's seat is: a socket named after the node in PELZO_RUN, or in
// the node's drop directory when that is not set.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/host/env.h"
#include "platform/host/files.h"
#include "platform/seat/seat.h"
#include "platform/seat/seat_socket.h"

namespace platform {
namespace {

constexpr std::string_view kRunVariable = "PELZO_RUN";
constexpr std::string_view kOff = "off";

std::string SocketName(uint8_t node) { return "pelzolog-" + std::to_string(node) + ".sock"; }

}  // namespace

// An empty value counts as unset. With "off" this is false, which lets SeatOpen tell a seat
// switched off from a missing drop directory.
bool SeatUsesDropDir() { return GetEnv(kRunVariable).empty(); }

std::string SeatSocketPath(uint8_t node, std::string_view dropDirDos) {
    std::string dir = GetEnv(kRunVariable);
    if (dir == kOff) return "";
    // The drop directory is mapped to a host path only when the variable gave none.
    if (dir.empty() && (dropDirDos.empty() || MapDosName(dropDirDos, &dir) != kDosOk)) return "";
    if (dir.empty()) return "";
    // For node 3, "/run/door" becomes "/run/door/pelzolog-3.sock".
    if (dir.back() != '/') dir += '/';
    return dir + SocketName(node);
}

namespace seat {

bool SeatAddress(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating zero, already there from the cleared struct; a
    // longer path is refused, not cut.
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

bool DropFilesOwner(uint8_t node, std::string_view dropDirDos, uid_t* owner) {
    if (dropDirDos.empty()) return false;
    std::string host;
    if (MapDosName(std::string(dropDirDos) + "\\SXDOOR." + std::to_string(node), &host) != kDosOk) return false;
    struct stat st {};
    // stat follows links, so the owner is that of the file reached; on failure *owner stays
    // untouched.
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *owner = st.st_uid;
    return true;
}

}  // namespace seat
}  // namespace platform
