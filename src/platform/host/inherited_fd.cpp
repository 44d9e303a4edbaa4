/*
 * Classifies a descriptor through queries alone, leaving its data and flags untouched.
 */
#include "platform/host/inherited_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

InheritedFdKind InspectInheritedFd(int fd) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return InheritedFdKind::kNotOpen;
    struct stat st {};
    // When fstat fails, the descriptor still ends up as kTerminal or kOther.
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return InheritedFdKind::kSocket;
    if (isatty(fd)) return InheritedFdKind::kTerminal;
    return InheritedFdKind::kOther;
}

}  // namespace platform
