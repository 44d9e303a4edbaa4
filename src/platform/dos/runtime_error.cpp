// The runtime error report. Apart from the exit handlers (exit.cpp), since
// the report goes to the local screen, and the screen's display itself
// installs an exit handler: this way neither needs the other.
#include <string>
#include <string_view>

#include "platform/dos/runtime_error.h"
#include "platform/host/door_log.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/screen/local_message.h"

namespace platform {

void RuntimeError(int code, std::string_view place) {
    std::string why;
    if (code == kHostStaleHandle) {
        // The sysop must not look for a permission problem: say what it was.
        code = kDosAccessDenied;
        why = ": stale file handle on a network file system";
    }
    std::string line = "Runtime error " + std::to_string(code) + " at " + std::string(place) + why;
    LocalMessage(line);
    DoorLogFailure(line);
    DosExit(code);
}

void CheckIo(int code, std::string_view place, std::string_view name) {
    if (code == 0) return;
    std::string where(place);
    if (!name.empty()) {
        where += ' ';
        where += name;
    }
    RuntimeError(code, where);
}

}  // namespace platform
