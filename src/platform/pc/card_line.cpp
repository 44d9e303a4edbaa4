// The hand-over of a card's host line at the port's set-up.
#include "platform/pc/card_line.h"

#include "hw/uart_16550.h"
#include "platform/pc/machine_internal.h"

namespace platform {
namespace {

UartCard* CardAnswering(uint16_t base) {
    for (auto& card : pc::TheMachine().cards) {
        if (base >= card->Base() && base < card->Base() + uart::PORT_COUNT) return card.get();
    }
    return nullptr;
}

}  // namespace

int CardLineWanted(uint16_t base) {
    const UartCard* card = CardAnswering(base);
    if (!card) return -1;
    // Asked first, so a card with a line gives 0 even when it has no COMn.
    if (card->HasLine()) return 0;
    return card->HasChip() && card->ComNumber() >= 1 ? card->ComNumber() : -1;
}

void AttachCardLine(uint16_t base, std::unique_ptr<HostLine> line) {
    UartCard* card = CardAnswering(base);
    // A line refused here is destroyed with the parameter that owns it. The HasLine test also
    // keeps LineAttached, which appends without looking, from entering a card in the live list
    // twice.
    if (!card || card->HasLine() || !line) return;
    card->AttachLine(std::move(line));
    pc::LineAttached(pc::TheMachine(), *card);
}

}  // namespace platform
