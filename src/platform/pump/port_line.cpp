// The port's host line, opened at the port's set-up: a listen: line waits
// for its caller here (with the sysop's message and keys), never in the
// middle of a register access.
#include "platform/pump/port_line.h"

#include "platform/pc/card_line.h"
#include "platform/pump/caller_wait.h"

namespace platform {

bool OpenPortLine(uint16_t base) {
    const int com = CardLineWanted(base);
    if (com <= 0) return com == 0;
    std::unique_ptr<HostLine> line = OpenCallerLine(com);
    if (!line) return false;
    AttachCardLine(base, std::move(line));
    return true;
}

}  // namespace platform
