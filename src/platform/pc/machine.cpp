// The PC around the serial cards: port dispatch, the 8259 pair, the vector
// table, the interrupt flag and delivery in the one thread, and the BIOS
// identification. The waits are in machine_wait.cpp.
#include "platform/pc/machine.h"

#include <time.h>

#include <array>
#include <memory>
#include <vector>

#include "hw/pic_8259.h"
#include "hw/uart_16550.h"
#include "platform/host/exit.h"
#include "platform/pc/cga_status.h"
#include "platform/pc/machine_internal.h"
#include "platform/pc/pic.h"
#include "platform/pc/port_io.h"
#include "platform/pc/uart_card.h"

namespace platform {

using pc::g_cpu;
using pc::g_duties;
using pc::kDeliveryDuties;
using pc::kMasterWired;
using pc::DeliveryChanged;
using pc::DeliverLoneRise;
using pc::RunHandler;
using pc::Machine;
using pc::NowNs;

namespace {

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
// while a driver makes a platform call every few nanoseconds (its register
// accesses are compiled in), so these polls take a few microseconds.
constexpr unsigned kPollsPerClockRead = 1024;
constexpr uint8_t kSlaveWired = 0xFF;

namespace duty = pc::duty;

// What answers at a port: every port of the bus names one of these.
enum class DeviceKind : uint8_t { Empty, MasterPic, SlavePic, CgaStatus, Card };

struct Device {
    DeviceKind kind = DeviceKind::Empty;
    uint16_t base = 0;  // the first port it answers at
    uint8_t span = 0;   // how many ports from there
    UartCard* card = nullptr;
};

// The port map, made anew whenever the cards change: the 8259s and the CGA
// status first (the machine answers those before any card), then the cards
// in order, each on the ports no one before it took. A port's high byte
// picks a block of 256 entries, its low byte the entry: the blocks of the
// few ranges in use are the map's only memory touched (block 0 stays empty
// for the others).
constexpr std::size_t kMachineDevices = 4;  // the empty slot, two 8259s, the CGA status
constexpr std::size_t kMaxDevices = 64;
constexpr std::size_t kMaxBlocks = 16;
struct PortMap {
    std::array<uint8_t, 256> blockOf{};
    std::array<std::array<uint8_t, 256>, kMaxBlocks> blocks{};
    std::size_t blockCount = 1;
    std::array<Device, kMaxDevices> devices{};

    const Device& At(uint16_t port) const { return devices[blocks[blockOf[port >> 8]][port & 0xFF]]; }
};
constinit PortMap g_map;

// The entry of a port, its block taken when it has none (nullptr: no block is left).
uint8_t* EntryOf(uint16_t port) {
    uint8_t& block = g_map.blockOf[port >> 8];
    if (block == 0) {
        if (g_map.blockCount == kMaxBlocks) return nullptr;
        block = static_cast<uint8_t>(g_map.blockCount++);
    }
    return &g_map.blocks[block][port & 0xFF];
}

void Route(std::size_t index, const Device& device) {
    g_map.devices[index] = device;
    for (unsigned r = 0; r < device.span; ++r) {
        uint8_t* at = EntryOf(static_cast<uint16_t>(device.base + r));
        if (at && *at == 0) *at = static_cast<uint8_t>(index);
    }
}

void MapPorts(const Machine& m) {
    for (std::size_t b = 1; b < g_map.blockCount; ++b) g_map.blocks[b].fill(0);
    g_map.blockOf.fill(0);
    g_map.blockCount = 1;
    Route(1, {DeviceKind::MasterPic, uart::PIC1_CMD, 2, nullptr});
    Route(2, {DeviceKind::SlavePic, uart::PIC2_CMD, 2, nullptr});
    Route(3, {DeviceKind::CgaStatus, CGA_STATUS, 1, nullptr});
    std::size_t n = kMachineDevices;
    for (const auto& card : m.cards) {
        if (n == kMaxDevices) break;
        Route(n++, {DeviceKind::Card, card->Base(), uart::PORT_COUNT, card.get()});
    }
}

Machine* g_machine = nullptr;  // constant-initialized: usable before any constructor

// The lone live card is hot while its registers answer as hot and every
// port of its range is its own.
void PublishHotCard(Machine& m) {
    UartCard* card = m.loneCard;
    bool own = card && card->Hot();
    for (unsigned r = 0; own && r < uart::PORT_COUNT; ++r) {
        const Device& d = g_map.At(static_cast<uint16_t>(card->Base() + r));
        own = d.card == card;
    }
    pc::g_hotCard.base = own ? card->Base() : pc::kNoHotBase;
    pc::g_hotCard.card = card;
}

[[gnu::noinline]] Machine& CreateMachine() {
    g_machine = new Machine;
    pc::g_hotCard.master = &g_machine->master;
    pc::g_hotCard.machine = g_machine;
    pc::Boot(*g_machine);
    // Output a card still holds would otherwise die with the process:
    // the caller's last line (a farewell, a fatal message) must arrive.
    SetFinalExitHandler(pc::FlushAtExit);
    return *g_machine;
}

// The machine, made at its first use: a plain pointer test.
inline Machine& M() { return g_machine ? *g_machine : CreateMachine(); }

// The master's request as a duty: delivery looks at one word.
inline void SetRequest(bool request) {
    if (request) {
        g_duties.Raise(duty::kDeliver);
    } else {
        g_duties.Clear(duty::kDeliver);
    }
}

// Levels wait for delivery only while at most one card is live: its rising
// edges wait in the card.
void LiveChanged(Machine& m) {
    m.loneCard = m.live.size() == 1 ? m.live.front() : nullptr;
    PublishHotCard(m);
    g_cpu.closedDuties = m.live.size() > 1 ? static_cast<uint8_t>(duty::kAll & ~duty::kDeliver) : duty::kService;
    DeliveryChanged();
    g_duties.Recheck();
}

// The cascade input follows the second controller, and the cached request
// the master: both after every change of either controller.
void PicChanged(Machine& m) {
    m.master.SetCascadeRequest(uart::PIC_CASCADE_IRQ, m.slave.HasRequest());
    SetRequest(m.master.HasRequest());
}

// After a change of the master alone: the cascade input stands as it is.
inline void MasterChanged(Machine& m) { SetRequest(m.master.HasRequest()); }

// The 8259 inputs follow the cards' interrupt outputs (cards on one IRQ
// share the line). Only a change of a level (or a controller that forgot its
// inputs at initialization) needs the hand-over: an acknowledge or end of
// interrupt leaves the inputs as they are. One card's output that only fell,
// on a master input with no request latched, is left as it stands: the 8259
// would change nothing but the input's level, and the card's next rise comes
// with its edge (the second controller and shared IRQs are told every
// change).
void HandOverLevels(Machine& m) {
    g_duties.Clear(duty::kLevel);
    uint16_t levels = 0, rose = 0;
    if (UartCard* lone = m.loneCard) {
        levels = lone->Level();
        rose = lone->TakeRise();
    } else {
        for (UartCard* card : m.live) {
            levels |= card->Level();
            rose |= card->TakeRise();
        }
    }
    const uint16_t changed = m.linesForced ? 0xFFFF : static_cast<uint16_t>((levels ^ m.levels) | rose);
    const uint16_t fell = static_cast<uint16_t>(m.levels & ~levels);
    m.levels = levels;
    m.linesForced = false;
    if (changed == 0) return;
    if (changed == fell && m.live.size() <= 1 && (fell >> 8) == 0 && (m.master.Irr() & static_cast<uint8_t>(fell)) == 0)
        return;
    if (changed & 0xFF) {
        m.master.SetLines(static_cast<uint8_t>(levels & 0xFF), static_cast<uint8_t>(rose & 0xFF), kMasterWired);
    }
    if (changed >> 8) {
        m.slave.SetLines(static_cast<uint8_t>(levels >> 8), static_cast<uint8_t>(rose >> 8), kSlaveWired);
        PicChanged(m);
    } else {
        MasterChanged(m);
    }
}

// After an access: the levels as far as the 8259s must see them now.
inline void RefreshIrqLines(Machine& m) {
    if (g_duties.raised & g_duties.taken & duty::kLevel) HandOverLevels(m);
}

// Before the 8259s are looked at or changed: every level handed over.
inline void HandOverAllLevels(Machine& m) {
    if (g_duties.raised & duty::kLevel) HandOverLevels(m);
}

}  // namespace

// What the BIOS does for an interrupt nobody hooked: acknowledge it.
void pc::DefaultHandler(Machine& m, int irq) {
    if (irq >= 8) {
        m.slave.EndOfInterrupt(irq - 8);
        m.master.EndOfInterrupt(uart::PIC_CASCADE_IRQ);
    } else {
        m.master.EndOfInterrupt(irq);
    }
    PicChanged(m);
}

namespace {

// Every delivery the controllers ask for, in order: the levels handed over,
// the highest request acknowledged (through the cascade when it is the
// second controller's) and its handler run, until none is left.
[[gnu::noinline]] void Deliver(Machine& m) {
    for (int n = 0; n < kMaxDeliveries; ++n) {
        if (!g_cpu.interruptFlag || g_cpu.inHandler) return;
        if (DeliverLoneRise(m)) return;
        UartCard* lone = m.loneCard && !m.linesForced && (g_duties.raised & duty::kLevel) ? m.loneCard : nullptr;
        if (!lone || !LoneFallWaits(m, *lone)) HandOverAllLevels(m);
        if (!(g_duties.raised & duty::kDeliver)) return;
        int input = m.master.Acknowledge();
        MasterChanged(m);
        if (input < 0) return;
        int irq = input;
        uint8_t vector = static_cast<uint8_t>(m.master.VectorBase() + input);
        if (input == uart::PIC_CASCADE_IRQ) {
            const int second = m.slave.Acknowledge();
            if (second < 0) {  // the request went away: nothing to run
                m.master.EndOfInterrupt(uart::PIC_CASCADE_IRQ);
                PicChanged(m);
                continue;
            }
            PicChanged(m);
            irq = 8 + second;
            vector = static_cast<uint8_t>(m.slave.VectorBase() + second);
        }
        RunHandler(m, irq, vector);
    }
}

// One test when nothing can be delivered.
inline void DeliverPending(Machine& m) {
    if (g_duties.raised & g_duties.taken & kDeliveryDuties) Deliver(m);
}

uint8_t ReadPic(Machine& m, Pic8259& pic, bool command) {
    HandOverAllLevels(m);
    return command ? pic.ReadCommand() : pic.ReadData();
}

void WritePic(Machine& m, bool master, bool command, uint8_t value) {
    Pic8259& pic = master ? m.master : m.slave;
    // A non-specific end of interrupt changes only what is in service, so
    // the levels that wait for their hand-over may wait on (each hand-over
    // recomputes the request).
    if (command && value == uart::PIC_EOI) {
        pic.EndOfHighestInterrupt();
        return master ? MasterChanged(m) : PicChanged(m);
    }
    HandOverAllLevels(m);
    if (command) {
        pic.WriteCommand(value);
    } else {
        pic.WriteData(value);
    }
    // An initialization forgets the inputs: they are handed over again.
    if (command && (value & uart::PIC_ICW1)) {
        g_duties.Raise(duty::kLevel);
        m.linesForced = true;
    }
    if (master) {
        MasterChanged(m);
    } else {
        PicChanged(m);
    }
}

// The cards' line service at a platform call; the clock only as often as
// their pacing needs it.
void ServeCards(Machine& m) {
    m.polling = true;
    g_duties.Clear(duty::kService);
    for (UartCard* card : m.live) {
        card->Poll(g_duties.clockNs);
        if (card->Urgent()) g_duties.Raise(duty::kService);
    }
    RefreshIrqLines(m);
    m.polling = false;
}

// A platform call's duties: the cards' line service (when one is urgent or
// the clock is read), the levels, the delivery. The clock is read every few
// polls: a card's paced duty can fall due only when the clock moves on, so
// between readings only an urgent card needs its service.
[[gnu::noinline]] void MachineDuties(Machine& m) {
    bool serve = (g_duties.raised & duty::kService) != 0;
    if (g_duties.ClockDue(kPollsPerClockRead)) {
        g_duties.clockNs = NowNs();
        serve = true;
    }
    if (serve && !m.polling) ServeCards(m);
    RefreshIrqLines(m);
    DeliverPending(m);
    g_duties.Rest();
}

// The ports the machine itself answers, and the empty slots.
[[gnu::noinline]] uint8_t ReadMachinePort(Machine& m, DeviceKind kind, uint16_t port) {
    switch (kind) {
    case DeviceKind::MasterPic: return ReadPic(m, m.master, port == uart::PIC1_CMD);
    case DeviceKind::SlavePic: return ReadPic(m, m.slave, port == uart::PIC2_CMD);
    case DeviceKind::CgaStatus: return CgaStatus();
    case DeviceKind::Card:
    case DeviceKind::Empty: break;
    }
    return 0xFF;  // an empty slot on the bus
}

[[gnu::noinline]] void WriteMachinePort(Machine& m, DeviceKind kind, uint16_t port, uint8_t value) {
    switch (kind) {
    case DeviceKind::MasterPic: return WritePic(m, true, port == uart::PIC1_CMD, value);
    case DeviceKind::SlavePic: return WritePic(m, false, port == uart::PIC2_CMD, value);
    case DeviceKind::CgaStatus:
    case DeviceKind::Card:
    case DeviceKind::Empty: break;
    }
}

// A platform call's share of the machine: one test when there is nothing to do.
inline void PollMachine(Machine& m) {
    if (g_duties.Poll()) MachineDuties(m);
}

}  // namespace

namespace pc {

Machine& TheMachine() { return M(); }

void Boot(Machine& m) {
    m.cards.clear();
    for (std::size_t i = 0; i < kComBases.size(); ++i) {
        m.cards.push_back(std::make_unique<UartCard>(kComBases[i], static_cast<int>(i) + 1, UartModel::Uart16550A,
                                                     kComIrqs[i]));
    }
    CardsChanged(m);
    m.master.Reset(uart::PIC1_VECTOR_BASE, kBootMasterMask);
    m.slave.Reset(uart::PIC2_VECTOR_BASE, kBootSlaveMask);
    PicChanged(m);
}

void CardsChanged(Machine& m) {
    g_duties.Raise(duty::kLevel);
    m.linesForced = true;
    m.live.clear();
    for (auto& card : m.cards) {
        card->WatchDuties(&g_duties);
        if (card->HasLine()) m.live.push_back(card.get());
    }
    MapPorts(m);
    LiveChanged(m);
}

void LineAttached(Machine& m, UartCard& card) {
    m.live.push_back(&card);
    LiveChanged(m);
}

// The machine outlives every exit handler (which still closes ports through
// it), so it is never torn down; the OS reclaims it with the process.
// Then every line is finished: terminals get their modes back, a
// connection the door owns ends gracefully.
void FlushAtExit() {
    MachineFlushLines(1000);
    for (auto& card : M().cards) card->FinishLine();
}

uint64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void ClockStale(Machine&) { g_duties.ClockStale(); }

}  // namespace pc

namespace {

// Every access goes to the device the port map names; the lone live card's
// registers that a driver touches for every byte are reached without the
// map and without the hand-over of its levels (its rising edges wait in the
// card for the next poll). Its base is above every port while there is no
// such card, or while its registers do not answer as hot (DLAB set).
[[gnu::noinline]] uint8_t ReadMapped(uint16_t port, bool due) {
    Machine& m = M();
    if (due) {
        MachineDuties(m);
    } else {
        PollMachine(m);
    }
    const Device& d = g_map.At(port);
    uint8_t v;
    // A read never changes which card is hot (only the line format, the
    // chip and the line do).
    if (d.kind == DeviceKind::Card) {
        v = d.card->Read(static_cast<uint16_t>(port - d.base));
    } else {
        v = ReadMachinePort(m, d.kind, port);
    }
    RefreshIrqLines(m);
    return v;
}

[[gnu::noinline]] void WriteMapped(uint16_t port, uint8_t value) {
    Machine& m = M();
    const Device& d = g_map.At(port);
    if (d.kind == DeviceKind::Card) {
        d.card->Write(static_cast<uint16_t>(port - d.base), value);
        if (d.card == m.loneCard) PublishHotCard(m);
    } else {
        WriteMachinePort(m, d.kind, port, value);
    }
    RefreshIrqLines(m);
    PollMachine(m);
}

}  // namespace

// A read: the machine's share of the call first (an interrupt it delivers
// runs before the read), then the device at the port.
uint8_t IoRead(uint16_t port) {
    const uint32_t offset = static_cast<uint32_t>(port) - pc::g_hotCard.base;
    if (offset < uart::PORT_COUNT && pc::IsHotRead(static_cast<uint16_t>(offset))) {
        return CardRegisters(static_cast<uint16_t>(pc::g_hotCard.base)).In(static_cast<uint16_t>(offset));
    }
    return ReadMapped(port, false);
}

// A write: the device first, then the machine's share (an interrupt the
// write raised runs after it).
void IoWrite(uint16_t port, uint8_t value) {
    const uint32_t offset = static_cast<uint32_t>(port) - pc::g_hotCard.base;
    if (offset < uart::PORT_COUNT && pc::IsHotWrite(static_cast<uint16_t>(offset))) {
        return CardRegisters(static_cast<uint16_t>(pc::g_hotCard.base)).Out(static_cast<uint16_t>(offset), value);
    }
    if (port == uart::PIC1_CMD && value == uart::PIC_EOI && pc::g_hotCard.master) return pc::EndOfMasterInterrupt();
    WriteMapped(port, value);
}

namespace pc {

constinit HotCard g_hotCard;
constinit Cpu g_cpu;
constinit Duties g_duties;

void DeliverPending() { Deliver(M()); }

uint8_t ReadAfterDuties(uint16_t port) { return ReadMapped(port, true); }

void RunDuties() { MachineDuties(M()); }

void HandOverLevels() { platform::HandOverLevels(M()); }

}  // namespace pc

InterruptHandler GetVector(uint8_t vector) { return M().vectors[vector]; }

void SetVector(uint8_t vector, InterruptHandler handler) { M().vectors[vector] = handler; }

bool DisableInterrupts() { return pc::ClearInterruptFlag(); }

void EnableInterrupts() { pc::SetInterruptFlag(); }

void RestoreInterrupts(bool previous) { pc::RestoreInterruptFlag(previous); }

bool InterruptsEnabled() { return g_cpu.interruptFlag; }

void MachinePoll() { PollMachine(M()); }

uint8_t BiosModelByte() { return M().modelByte; }

bool BiosSystemConfig(uint8_t* model, uint8_t* submodel, uint8_t* feature1) {
    Machine& m = M();
    if (!m.hasConfigTable) return false;
    *model = m.model;
    *submodel = m.submodel;
    *feature1 = m.feature1;
    return true;
}

}  // namespace platform
