// The PC around the serial cards: port dispatch, the 8259 pair, the vector
// table, the interrupt flag and delivery in the one thread, and the BIOS
// identification. The waits are in machine_wait.cpp.
#include "platform/pc/machine.h"

#include <time.h>

#include <array>
#include <memory>
#include <vector>

#include "core/uart_regs.h"
#include "platform/bios/video_bios.h"
#include "platform/dos/exit.h"
#include "platform/pc/card_control.h"
#include "platform/pc/machine_internal.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_card.h"

namespace platform {

using pc::Machine;
using pc::NowNs;

namespace {

constexpr uint16_t kCgaStatusPort = 0x3DA;
constexpr std::array<uint16_t, 8> kComBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                               0x4220, 0x4228, 0x5220, 0x5228};
constexpr std::array<int, 8> kComIrqs = {4, 3, 4, 3, 3, 3, 3, 3};
// What an AT BIOS leaves in the masks: timer, keyboard and cascade open.
constexpr uint8_t kBootMasterMask = 0xB8;
constexpr uint8_t kBootSlaveMask = 0xFF;
// More deliveries than this in one go means a handler that never quietens
// its source; the rest waits for the next platform call.
constexpr int kMaxDeliveries = 10000;
// The clock is read once in this many polls: the card's time-based decisions
// (output batches, read and modem-line pacing) are about a millisecond apart,
// while a driver makes a platform call every few dozen nanoseconds.
constexpr unsigned kPollsPerClockRead = 64;
// The master's IRQ 2 carries the second controller, not a card.
constexpr uint8_t kMasterWired = static_cast<uint8_t>(~(1u << uart::PIC_CASCADE_IRQ));
constexpr uint8_t kSlaveWired = 0xFF;

void Boot(Machine& m);
void CardsChanged(Machine& m);

Machine* g_machine = nullptr;  // constant-initialized: usable before any constructor
IoTrace g_ioTrace = nullptr;

[[gnu::noinline]] Machine& CreateMachine() {
    g_machine = new Machine;
    Boot(*g_machine);
    // Output a card still holds would otherwise die with the process:
    // the caller's last line (a farewell, a fatal message) must arrive.
    SetFinalExitHandler(pc::FlushAtExit);
    return *g_machine;
}

// Every register access comes through here: a plain pointer test.
inline Machine& M() { return g_machine ? *g_machine : CreateMachine(); }

void Boot(Machine& m) {
    m.cards.clear();
    for (int i = 0; i < 8; ++i) {
        m.cards.push_back(std::make_unique<UartCard>(kComBases[i], i + 1, UartModel::Uart16550A,
                                                     kComIrqs[i]));
    }
    CardsChanged(m);
    m.master.Reset(uart::PIC1_VECTOR_BASE, kBootMasterMask);
    m.slave.Reset(uart::PIC2_VECTOR_BASE, kBootSlaveMask);
    m.picDirty = true;
}


// The clock as the cards' pacing needs it: read afresh every few polls.
uint64_t PollClock(Machine& m) {
    if (m.pollsSinceClock == 0 || m.clockNs == 0) m.clockNs = NowNs();
    if (++m.pollsSinceClock >= kPollsPerClockRead) m.pollsSinceClock = 0;
    return m.clockNs;
}


bool CardCovers(const UartCard& card, uint16_t port) {
    return port >= card.Base() && port < card.Base() + uart::PORT_COUNT;
}

void CardsChanged(Machine& m) {
    m.picDirty = true;
    m.live.clear();
    m.lastCard = nullptr;
    m.cardsOverlap = false;
    for (std::size_t i = 0; i < m.cards.size(); ++i) {
        m.cards[i]->WatchLevel(&m.picDirty);
        if (m.cards[i]->HasLine()) m.live.push_back(m.cards[i].get());
        for (std::size_t j = i + 1; j < m.cards.size(); ++j) {
            int apart = m.cards[i]->Base() - m.cards[j]->Base();
            if (apart > -static_cast<int>(uart::PORT_COUNT) && apart < static_cast<int>(uart::PORT_COUNT))
                m.cardsOverlap = true;
        }
    }
}

UartCard* CardAt(Machine& m, uint16_t port) {
    if (m.lastCard && CardCovers(*m.lastCard, port)) return m.lastCard;
    for (auto& card : m.cards) {
        if (CardCovers(*card, port)) {
            if (!m.cardsOverlap) m.lastCard = card.get();
            return card.get();
        }
    }
    return nullptr;
}

// A card opens its host line at its first register access.
void NoteLine(Machine& m, UartCard* card, bool hadLine) {
    if (!hadLine && card->HasLine()) m.live.push_back(card);
}

UartCard* CardWithBase(uint16_t base) {
    for (auto& card : M().cards) {
        if (card->Base() == base) return card.get();
    }
    return nullptr;
}

int ComOfBase(uint16_t base) {
    for (int i = 0; i < 8; ++i) {
        if (kComBases[i] == base) return i + 1;
    }
    return 0;
}

// The 8259 inputs follow the cards' interrupt outputs (cards on one IRQ
// share the line; IRQ 2 on an AT arrives as IRQ 9). Handing unchanged levels
// to unchanged controllers changes nothing, so that step is skipped.
void RefreshIrqLines(Machine& m) {
    if (!m.picDirty) return;
    uint16_t levels = 0;
    for (UartCard* card : m.live) {
        if (!card->IrqLine()) continue;
        int irq = card->Irq() == 2 ? 9 : card->Irq();
        if (irq >= 0 && irq < 16) levels |= static_cast<uint16_t>(1u << irq);
    }
    m.master.SetLines(static_cast<uint8_t>(levels & 0xFF), kMasterWired);
    m.slave.SetLines(static_cast<uint8_t>(levels >> 8), kSlaveWired);
    m.master.SetCascadeRequest(uart::PIC_CASCADE_IRQ, m.slave.HasRequest());
    m.picDirty = false;
}

// What the BIOS does for an interrupt nobody hooked: acknowledge it.
void DefaultHandler(int irq) {
    Machine& m = M();
    m.picDirty = true;
    if (irq >= 8) {
        m.slave.EndOfInterrupt(irq - 8);
        m.master.EndOfInterrupt(uart::PIC_CASCADE_IRQ);
    } else {
        m.master.EndOfInterrupt(irq);
    }
}

void Deliver(Machine& m) {
    for (int n = 0; n < kMaxDeliveries; ++n) {
        if (!m.interruptFlag || m.inHandler) return;
        RefreshIrqLines(m);
        int input = m.master.Acknowledge();
        if (input < 0) return;
        m.picDirty = true;
        int irq = input;
        uint8_t vector = static_cast<uint8_t>(m.master.VectorBase() + input);
        if (input == uart::PIC_CASCADE_IRQ) {
            int second = m.slave.Acknowledge();
            if (second < 0) {  // the request went away: nothing to run
                m.master.EndOfInterrupt(uart::PIC_CASCADE_IRQ);
                continue;
            }
            irq = 8 + second;
            vector = static_cast<uint8_t>(m.slave.VectorBase() + second);
        }
        InterruptHandler handler = m.vectors[vector];
        m.inHandler = true;
        m.interruptFlag = false;
        if (handler) {
            handler();
        } else {
            DefaultHandler(irq);
        }
        // The return from interrupt sets the flag again.
        m.interruptFlag = true;
        m.inHandler = false;
    }
}

uint8_t ReadPic(uint16_t port, bool* handled) {
    Machine& m = M();
    *handled = true;
    switch (port) {
    case uart::PIC1_CMD: return m.master.ReadCommand();
    case uart::PIC1_DATA: return m.master.ReadData();
    case uart::PIC2_CMD: return m.slave.ReadCommand();
    case uart::PIC2_DATA: return m.slave.ReadData();
    default: *handled = false; return 0xFF;
    }
}

bool WritePic(uint16_t port, uint8_t value) {
    Machine& m = M();
    switch (port) {
    case uart::PIC1_CMD: m.master.WriteCommand(value); break;
    case uart::PIC1_DATA: m.master.WriteData(value); break;
    case uart::PIC2_CMD: m.slave.WriteCommand(value); break;
    case uart::PIC2_DATA: m.slave.WriteData(value); break;
    default: return false;
    }
    m.picDirty = true;
    return true;
}

}  // namespace

namespace pc {

Machine& TheMachine() { return M(); }

// The machine outlives every exit handler (which still closes ports through
// it), so it is never torn down; the system reclaims it with the process.
void FlushAtExit() { MachineFlushLines(1000); }

uint64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void ClockStale(Machine& m) { m.pollsSinceClock = 0; }

}  // namespace pc

namespace {

uint8_t ReadPort(uint16_t port) {
    Machine& m = M();
    MachinePoll();
    if (port == kCgaStatusPort) return CgaStatus();
    bool handled = false;
    uint8_t v = ReadPic(port, &handled);
    if (handled) return v;
    UartCard* card = CardAt(m, port);
    if (!card) return 0xFF;  // an empty slot on the bus
    bool hadLine = card->HasLine();
    v = card->Read(static_cast<uint16_t>(port - card->Base()));
    NoteLine(m, card, hadLine);
    RefreshIrqLines(m);
    return v;
}

}  // namespace

uint8_t IoRead(uint16_t port) {
    uint8_t v = ReadPort(port);
    if (g_ioTrace) g_ioTrace(port, false, v);
    return v;
}

void SetIoTrace(IoTrace trace) { g_ioTrace = trace; }

void IoWrite(uint16_t port, uint8_t value) {
    if (g_ioTrace) g_ioTrace(port, true, value);
    Machine& m = M();
    if (!WritePic(port, value)) {
        if (UartCard* card = CardAt(m, port)) {
            bool hadLine = card->HasLine();
            card->Write(static_cast<uint16_t>(port - card->Base()), value);
            NoteLine(m, card, hadLine);
        }
    }
    RefreshIrqLines(m);
    MachinePoll();
}

InterruptHandler GetVector(uint8_t vector) { return M().vectors[vector]; }

void SetVector(uint8_t vector, InterruptHandler handler) { M().vectors[vector] = handler; }

bool DisableInterrupts() {
    Machine& m = M();
    bool previous = m.interruptFlag;
    m.interruptFlag = false;
    return previous;
}

void RestoreInterrupts(bool previous) {
    Machine& m = M();
    m.interruptFlag = previous;
    if (previous) Deliver(m);
}

void EnableInterrupts() {
    Machine& m = M();
    m.interruptFlag = true;
    Deliver(m);
}

bool InterruptsEnabled() { return M().interruptFlag; }

void MachinePoll() {
    Machine& m = M();
    if (!m.polling) {
        m.polling = true;
        uint64_t now = PollClock(m);
        for (UartCard* card : m.live) card->Poll(now);
        RefreshIrqLines(m);
        m.polling = false;
    }
    Deliver(m);
}

uint8_t BiosModelByte() { return M().modelByte; }

bool BiosSystemConfig(uint8_t* model, uint8_t* submodel, uint8_t* feature1) {
    Machine& m = M();
    if (!m.hasConfigTable) return false;
    *model = m.model;
    *submodel = m.submodel;
    *feature1 = m.feature1;
    return true;
}

void MachineReset() {
    Machine& m = M();
    m = Machine{};
    Boot(m);
    // A fresh machine flushes its lines at the end again, also after an
    // earlier run of the exit handlers used up that duty.
    SetFinalExitHandler(pc::FlushAtExit);
}

void SetCardModel(uint16_t base, UartModel model) {
    if (UartCard* card = CardWithBase(base)) {
        card->SetModel(model);
        return;
    }
    M().cards.push_back(std::make_unique<UartCard>(base, ComOfBase(base), model, 3));
    CardsChanged(M());
}

void PlaceCard(uint16_t base, int comNumber, UartModel model) {
    auto& cards = M().cards;
    for (auto it = cards.begin(); it != cards.end(); ++it) {
        if ((*it)->Base() == base) {
            cards.erase(it);
            break;
        }
    }
    cards.push_back(std::make_unique<UartCard>(base, comNumber, model, 3));
    CardsChanged(M());
}

void SetCardIrq(uint16_t base, int irq) {
    if (UartCard* card = CardWithBase(base)) card->SetIrq(irq);
    RefreshIrqLines(M());
}

void SetBiosIdentity(uint8_t modelByte, bool hasConfigTable, uint8_t model, uint8_t submodel,
                     uint8_t feature1) {
    Machine& m = M();
    m.modelByte = modelByte;
    m.hasConfigTable = hasConfigTable;
    m.model = model;
    m.submodel = submodel;
    m.feature1 = feature1;
}

}  // namespace platform
