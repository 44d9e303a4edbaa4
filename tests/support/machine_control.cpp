// The machine switches: what a test sets beyond the reach of the door.
#include "support/machine_control.h"

#include <memory>

#include "platform/host/exit.h"
#include "platform/pc/machine_internal.h"
#include "platform/pump/port_line.h"

namespace platform {

namespace {

UartCard* CardAtBase(uint16_t base) {
    for (auto& card : pc::TheMachine().cards) {
        if (card->Base() == base) return card.get();
    }
    return nullptr;
}

// The COMn whose default base it is, else 0.
int DefaultComOfBase(uint16_t base) {
    constexpr uint16_t kComBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
    for (int i = 0; i < 8; ++i) {
        if (kComBases[i] == base) return i + 1;
    }
    return 0;
}

}  // namespace

void MachineReset() {
    pc::Machine& m = pc::TheMachine();
    m = pc::Machine{};
    pc::g_cpu = pc::Cpu{};
    pc::g_duties = pc::Duties{};
    pc::Boot(m);
    BiosVideoSetup = {};
    // A fresh machine flushes its lines at the end again, also after an
    // earlier run of the exit handlers used up that duty.
    SetFinalExitHandler(pc::FlushAtExit);
}

void SetCardModel(uint16_t base, UartModel model) {
    if (UartCard* card = CardAtBase(base)) {
        card->SetModel(model);
        pc::CardsChanged(pc::TheMachine());  // its registers may answer otherwise
        return;
    }
    pc::Machine& m = pc::TheMachine();
    m.cards.push_back(std::make_unique<UartCard>(base, DefaultComOfBase(base), model, 3));
    pc::CardsChanged(m);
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
    pc::CardsChanged(pc::TheMachine());
}

void SetCardIrq(uint16_t base, int irq) {
    if (UartCard* card = CardAtBase(base)) card->SetIrq(irq);
    // Every input is told anew: one left high by a fall that waited would
    // miss the moved card's level.
    pc::CardsChanged(pc::TheMachine());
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

uint8_t CardIn(uint16_t base, uint16_t reg) {
    OpenPortLine(base);
    return IoRead(static_cast<uint16_t>(base + reg));
}

void CardOut(uint16_t base, uint16_t reg, uint8_t value) {
    OpenPortLine(base);
    IoWrite(static_cast<uint16_t>(base + reg), value);
}

}  // namespace platform
