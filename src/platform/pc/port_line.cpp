/*
 * Gives the card whose port range contains a base address its host line, opened by COM number, and
 * reports whether it has one.
 */
#include "platform/pc/port_line.h"

#include "hw/uart_16550.h"
#include "platform/lines/host_line.h"
#include "platform/pc/machine_internal.h"

namespace platform {

bool OpenPortLine(uint16_t base) {
    pc::Machine& m = pc::TheMachine();
    for (auto& card : m.cards) {
        if (base < card->Base() || base >= card->Base() + uart::PORT_COUNT) continue;
        if (card->HasLine()) return true;
        // AttachLine silently ignores an empty slot, which would otherwise be reported as success.
        if (!card->HasChip() || card->ComNumber() < 1) return false;
        std::unique_ptr<HostLine> line = OpenHostLine(card->ComNumber());
        if (!line) return false;
        card->AttachLine(std::move(line));
        pc::LineAttached(m, *card);
        return true;
    }
    return false;
}

}  // namespace platform
