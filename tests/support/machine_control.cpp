// The machine switches: what a test sets beyond the reach of the door.
#include "support/machine_control.h"

#include <memory>

#include "platform/host/exit.h"
#include "platform/pc/machine_internal.h"

namespace platform {

void MachineReset() {
    pc::Reboot();
    BiosVideoSetup = {};
    // A fresh machine flushes its lines at the end again, also after an
    // earlier run of the exit handlers used up that duty.
    SetFinalExitHandler(pc::FlushAtExit);
}

void SetCardModel(uint16_t base, UartModel model) {
    if (UartCard* card = pc::CardAtBase(base)) {
        card->SetModel(model);
        pc::CardRetuned();
        return;
    }
    pc::TheMachine().cards.push_back(std::make_unique<UartCard>(base, pc::DefaultComOfBase(base), model, 3));
    pc::RewireCards();
}

void PlaceCard(uint16_t base, int comNumber, UartModel model) {
    auto& cards = pc::TheMachine().cards;
    for (auto it = cards.begin(); it != cards.end(); ++it) {
        if ((*it)->Base() == base) {
            cards.erase(it);
            break;
        }
    }
    cards.push_back(std::make_unique<UartCard>(base, comNumber, model, 3));
    pc::RewireCards();
}

void SetCardIrq(uint16_t base, int irq) {
    if (UartCard* card = pc::CardAtBase(base)) card->SetIrq(irq);
    pc::RewireIrqs();
}

void SetBiosIdentity(uint8_t modelByte, bool hasConfigTable, uint8_t model, uint8_t submodel,
                     uint8_t feature1) {
    pc::Machine& m = pc::TheMachine();
    m.modelByte = modelByte;
    m.hasConfigTable = hasConfigTable;
    m.model = model;
    m.submodel = submodel;
    m.feature1 = feature1;
}

void SetVideoBiosModel(AdapterModel adapter, uint8_t mode) { BiosVideoSetup = {.adapter = adapter, .mode = mode}; }

}  // namespace platform
