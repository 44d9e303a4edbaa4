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
constexpr unsigned kPollsPerClockRead = 256;
// The master's IRQ 2 carries the second controller, not a card.
constexpr uint8_t kMasterWired = static_cast<uint8_t>(~(1u << uart::PIC_CASCADE_IRQ));
constexpr uint8_t kSlaveWired = 0xFF;

namespace duty = pc::duty;

void Boot(Machine& m);
void CardsChanged(Machine& m);
void PicChanged(Machine& m);

Machine* g_machine = nullptr;  // constant-initialized: usable before any constructor
IoTrace g_ioTrace = nullptr;

// The fast card's accesses without a look at the trace, the machine or the
// card's state: its base is kNoFastBase while there is no fast card, its
// registers do not answer as hot (line closed, DLAB set) or a trace is on,
// so an access tests one word before it reaches the card's register. Every
// access that can change those goes the slow way and publishes again.
struct FastPath {
    uint32_t base = pc::kNoFastBase;
    UartCard* card = nullptr;
    Machine* machine = nullptr;
};
FastPath g_fast;

void PublishFastPath(Machine& m) {
    g_fast.base = g_ioTrace || !m.fastCard || !m.fastCard->Hot() ? pc::kNoFastBase : m.fastBase;
    g_fast.card = m.fastCard;
    g_fast.machine = &m;
}

void SetFastCard(Machine& m, UartCard* card) {
    m.fastCard = card;
    m.fastBase = card ? card->Base() : pc::kNoFastBase;
    PublishFastPath(m);
}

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
    for (std::size_t i = 0; i < kComBases.size(); ++i) {
        m.cards.push_back(std::make_unique<UartCard>(kComBases[i], static_cast<int>(i) + 1, UartModel::Uart16550A,
                                                     kComIrqs[i]));
    }
    CardsChanged(m);
    m.master.Reset(uart::PIC1_VECTOR_BASE, kBootMasterMask);
    m.slave.Reset(uart::PIC2_VECTOR_BASE, kBootSlaveMask);
    m.duties.Raise(duty::kLevel);
    m.linesForced = true;
    PicChanged(m);
}


// The master's request as a duty: delivery looks at one word.
inline void SetRequest(Machine& m, bool request) {
    if (request) {
        m.duties.Raise(duty::kDeliver);
    } else {
        m.duties.Clear(duty::kDeliver);
    }
}

// The interrupt flag or a handler's start or end changed what a platform
// call may deliver.
inline void DeliveryChanged(Machine& m) {
    m.duties.Take(m.interruptFlag && !m.inHandler ? duty::kAll : m.closedDuties);
}

// Levels wait for delivery only while one card is live: the fast card is
// that card, and its accesses leave the hand-over to the poll.
void LiveChanged(Machine& m) {
    m.levelsInOrder = m.live.size() > 1;
    m.loneCard = m.live.size() == 1 ? m.live.front() : nullptr;
    m.closedDuties = m.levelsInOrder ? static_cast<uint8_t>(duty::kAll & ~duty::kDeliver) : duty::kService;
    if (m.levelsInOrder) SetFastCard(m, nullptr);
    DeliveryChanged(m);
    m.duties.Recheck();
}


bool CardCovers(const UartCard& card, uint16_t port) {
    return port >= card.Base() && port < card.Base() + uart::PORT_COUNT;
}

void CardsChanged(Machine& m) {
    m.duties.Raise(duty::kLevel);
    m.linesForced = true;
    m.live.clear();
    m.lastCard = nullptr;
    SetFastCard(m, nullptr);
    m.cardsOverlap = false;
    for (std::size_t i = 0; i < m.cards.size(); ++i) {
        m.cards[i]->WatchDuties(&m.duties);
        if (m.cards[i]->HasLine()) m.live.push_back(m.cards[i].get());
        for (std::size_t j = i + 1; j < m.cards.size(); ++j) {
            int apart = m.cards[i]->Base() - m.cards[j]->Base();
            if (apart > -static_cast<int>(uart::PORT_COUNT) && apart < static_cast<int>(uart::PORT_COUNT))
                m.cardsOverlap = true;
        }
    }
    LiveChanged(m);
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

// The ports the machine itself answers before any card.
bool ClaimedByMachine(uint16_t port) {
    return port == kCgaStatusPort || port == uart::PIC1_CMD || port == uart::PIC1_DATA ||
           port == uart::PIC2_CMD || port == uart::PIC2_DATA;
}

// A card opens its host line at its first register access. A card with its
// line open and a range of its own is reached without a search from then on.
void NoteLine(Machine& m, UartCard* card, bool hadLine) {
    if (!hadLine && card->HasLine()) {
        m.live.push_back(card);
        LiveChanged(m);
    }
    if (card != m.lastCard || !card->HasLine() || m.fastCard == card || m.live.size() != 1) return;
    for (uint16_t r = 0; r < uart::PORT_COUNT; ++r) {
        if (ClaimedByMachine(static_cast<uint16_t>(card->Base() + r))) return;
    }
    SetFastCard(m, card);
}

inline bool AtFastCard(const Machine& m, uint16_t port) {
    return static_cast<uint32_t>(port) - m.fastBase < uart::PORT_COUNT;
}

// The cascade input follows the second controller, and the cached request
// the master: both after every change of either controller.
void PicChanged(Machine& m) {
    m.master.SetCascadeRequest(uart::PIC_CASCADE_IRQ, m.slave.HasRequest());
    SetRequest(m, m.master.HasRequest());
}

// After a change of the master alone: the cascade input stands as it is.
inline void MasterChanged(Machine& m) { SetRequest(m, m.master.HasRequest()); }

UartCard* CardWithBase(uint16_t base) {
    for (auto& card : M().cards) {
        if (card->Base() == base) return card.get();
    }
    return nullptr;
}

int ComOfBase(uint16_t base) {
    for (std::size_t i = 0; i < kComBases.size(); ++i) {
        if (kComBases[i] == base) return static_cast<int>(i) + 1;
    }
    return 0;
}

// One card's output that only fell, on a master input with no request
// latched: the 8259 would change nothing but the input's level, and the
// card's next rise comes with its edge, so the input is left as it stands
// until then (the second controller and shared IRQs are told every change).
bool LowInputWaits(const Machine& m, uint16_t changed, uint16_t fell) {
    return !m.levelsInOrder && changed == fell && (fell >> 8) == 0 &&
           (m.master.Irr() & static_cast<uint8_t>(fell)) == 0;
}

// The 8259 inputs follow the cards' interrupt outputs (cards on one IRQ
// share the line). Only a change of a level (or a controller that forgot its
// inputs at initialization) needs the hand-over: an acknowledge or end of
// interrupt leaves the inputs as they are.
void HandOverLevels(Machine& m) {
    uint16_t levels = 0, rose = 0;
    for (UartCard* card : m.live) {
        levels |= card->Level();
        rose |= card->TakeRise();
    }
    const uint16_t changed = m.linesForced ? 0xFFFF : static_cast<uint16_t>((levels ^ m.levels) | rose);
    const uint16_t fell = static_cast<uint16_t>(m.levels & ~levels);
    m.levels = levels;
    m.linesForced = false;
    m.duties.Clear(duty::kLevel);
    if (changed == 0 || LowInputWaits(m, changed, fell)) return;
    if (changed & 0xFF) {
        m.master.SetLines(static_cast<uint8_t>(levels & 0xFF), static_cast<uint8_t>(rose & 0xFF), kMasterWired);
    }
    if (changed >> 8) {
        m.slave.SetLines(static_cast<uint8_t>(levels >> 8), static_cast<uint8_t>(rose >> 8), kSlaveWired);
        PicChanged(m);
    } else {
        SetRequest(m, m.master.HasRequest());
    }
}

// After an access: the levels as far as the 8259s must see them now.
inline void RefreshIrqLines(Machine& m) {
    if (m.duties.raised & m.duties.taken & duty::kLevel) HandOverLevels(m);
}

// Before the 8259s are looked at or changed: every level handed over.
inline void HandOverAllLevels(Machine& m) {
    if (m.duties.raised & duty::kLevel) HandOverLevels(m);
}

// What the BIOS does for an interrupt nobody hooked: acknowledge it.
void DefaultHandler(int irq) {
    Machine& m = M();
    if (irq >= 8) {
        m.slave.EndOfInterrupt(irq - 8);
        m.master.EndOfInterrupt(uart::PIC_CASCADE_IRQ);
    } else {
        m.master.EndOfInterrupt(irq);
    }
    PicChanged(m);
}

// The one live card, when its level waits for a hand-over that may go
// without the general one (nullptr: the general way).
UartCard* LoneCardToHandOver(const Machine& m) {
    if (!m.loneCard || !m.directAcknowledge || m.linesForced || !(m.duties.raised & duty::kLevel)) return nullptr;
    return m.loneCard;
}

// The lone card's output rose, and nothing else changed since the last
// hand-over, on a master input that is idle for it: the hand-over and the
// acknowledge in one step, leaving the 8259s, the card's edge and the levels
// as the two would (no request is left, so none is asked for). The input in
// service, or -1 when the general way must decide.
[[gnu::always_inline]] inline int AcknowledgeLoneRise(Machine& m, UartCard& card) {
    const uint16_t bit = card.Level();
    if (!card.Rose() || (bit & kMasterWired) == 0 || (m.levels & ~bit) != 0) return -1;
    const int input = __builtin_ctz(bit);
    if (!m.master.AcknowledgeLoneRise(input, kMasterWired)) return -1;
    card.TakeRise();
    m.levels = bit;
    m.duties.Clear(duty::kLevel | duty::kDeliver);
    return input;
}

// The lone card's output is low and did not rise since the last hand-over,
// and the master holds no request for it: the hand-over would tell the 8259
// nothing (see LowInputWaits), so only the levels take note.
[[gnu::always_inline]] inline bool LoneFallWaits(Machine& m, const UartCard& card) {
    if (card.Level() != 0 || card.Rose() || (m.levels >> 8) != 0 ||
        (m.master.Irr() & static_cast<uint8_t>(m.levels)) != 0) {
        return false;
    }
    m.levels = 0;
    m.duties.Clear(duty::kLevel);
    return true;
}

// A handler runs with the flag clear; the return from interrupt sets it again.
inline void RunHandler(Machine& m, int irq, uint8_t vector) {
    InterruptHandler handler = m.vectors[vector];
    m.inHandler = true;
    m.interruptFlag = false;
    DeliveryChanged(m);
    // The request that started this handler hurried the duties along; in
    // the handler they wait for what it takes on.
    m.duties.Rest();
    if (handler) {
        handler();
    } else {
        DefaultHandler(irq);
    }
    m.interruptFlag = true;
    m.inHandler = false;
    DeliveryChanged(m);
}

// Every delivery the controllers ask for, in order, the lone card's rises
// and falls among them.
[[gnu::noinline]] void DeliverInOrder(Machine& m) {
    for (int n = 0; n < kMaxDeliveries; ++n) {
        if (!m.interruptFlag || m.inHandler) return;
        UartCard* lone = LoneCardToHandOver(m);
        int input = lone ? AcknowledgeLoneRise(m, *lone) : -1;
        if (input < 0) {
            if (!lone || !LoneFallWaits(m, *lone)) HandOverAllLevels(m);
            if (!(m.duties.raised & duty::kDeliver)) return;
            input = m.master.Acknowledge();
            MasterChanged(m);
            if (input < 0) return;
        }
        int irq = input;
        uint8_t vector = static_cast<uint8_t>(m.master.VectorBase() + input);
        if (input == uart::PIC_CASCADE_IRQ) {
            int second = m.slave.Acknowledge();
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

constexpr uint8_t kDeliveryDuties = duty::kLevel | duty::kDeliver;

// The commonest delivery: the lone card's rise, acknowledged at once, and
// after its handler (which mostly leaves the card quiet) the card's fall
// only noted; anything else goes the general way.
[[gnu::noinline]] void DeliverLoneRise(Machine& m, int input) {
    RunHandler(m, input, static_cast<uint8_t>(m.master.VectorBase() + input));
    if (!(m.duties.raised & m.duties.taken & kDeliveryDuties)) return;
    UartCard* lone = LoneCardToHandOver(m);
    if (lone && !lone->Rose() && LoneFallWaits(m, *lone) && !(m.duties.raised & duty::kDeliver)) return;
    DeliverInOrder(m);
}

void DeliverPending(Machine& m) {
    if (!m.interruptFlag || m.inHandler) return;
    if (UartCard* lone = LoneCardToHandOver(m)) {
        const int input = AcknowledgeLoneRise(m, *lone);
        if (input >= 0) return DeliverLoneRise(m, input);
    }
    DeliverInOrder(m);
}

// At every platform call: one test when nothing can be delivered.
inline void Deliver(Machine& m) {
    if (m.duties.raised & m.duties.taken & kDeliveryDuties) DeliverPending(m);
}

// The flag set again: what is pending is delivered now, what is left waits
// for the next platform call.
inline void DeliverOpened(Machine& m) {
    Deliver(m);
    m.duties.Recheck();
}

uint8_t ReadPic(uint16_t port, bool* handled) {
    Machine& m = M();
    *handled = true;
    if (port == uart::PIC1_CMD || port == uart::PIC1_DATA || port == uart::PIC2_CMD || port == uart::PIC2_DATA) {
        HandOverAllLevels(m);
    }
    switch (port) {
    case uart::PIC1_CMD: return m.master.ReadCommand();
    case uart::PIC1_DATA: return m.master.ReadData();
    case uart::PIC2_CMD: return m.slave.ReadCommand();
    case uart::PIC2_DATA: return m.slave.ReadData();
    default: *handled = false; return 0xFF;
    }
}

bool WritePic(Machine& m, uint16_t port, uint8_t value) {
    const bool master = port == uart::PIC1_CMD || port == uart::PIC1_DATA;
    if (!master && port != uart::PIC2_CMD && port != uart::PIC2_DATA) return false;
    HandOverAllLevels(m);
    Pic8259& pic = master ? m.master : m.slave;
    const bool command = port == uart::PIC1_CMD || port == uart::PIC2_CMD;
    if (command) {
        pic.WriteCommand(value);
    } else {
        pic.WriteData(value);
    }
    // An initialization forgets the inputs: they are handed over again.
    if (command && (value & uart::PIC_ICW1)) {
        m.duties.Raise(duty::kLevel);
        m.linesForced = true;
    }
    if (master) {
        MasterChanged(m);
    } else {
        PicChanged(m);
    }
    return true;
}

// The cards' line service at a platform call; the clock only as often as
// their pacing needs it.
void ServeCards(Machine& m) {
    m.polling = true;
    m.duties.Clear(duty::kService);
    for (UartCard* card : m.live) {
        card->Poll(m.duties.clockNs);
        if (card->Urgent()) m.duties.Raise(duty::kService);
    }
    RefreshIrqLines(m);
    m.polling = false;
}

}  // namespace

namespace pc {

Machine& TheMachine() { return M(); }

// The machine outlives every exit handler (which still closes ports through
// it), so it is never torn down; the OS reclaims it with the process.
// Then every line is finished: terminals get their modes back, a
// connection the door owns ends gracefully.
void FlushAtExit() {
    MachineFlushLines(1000);
    for (auto& card : M().cards) card->FinishLine();
}

// What the tests' machine switches (tests/support) need from the inside.
void Reboot() {
    Machine& m = M();
    m = Machine{};
    Boot(m);
}
UartCard* CardAtBase(uint16_t base) { return CardWithBase(base); }
int DefaultComOfBase(uint16_t base) { return ComOfBase(base); }
void RewireCards() { CardsChanged(M()); }
void CardRetuned() { PublishFastPath(M()); }
// A card moved to another IRQ: every input is told anew (one left high by a
// fall that waited would miss the moved card's level).
void RewireIrqs() {
    Machine& m = M();
    m.linesForced = true;
    m.duties.Raise(duty::kLevel);
    HandOverAllLevels(m);
}

uint64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void ClockStale(Machine& m) { m.duties.ClockStale(); }

}  // namespace pc

namespace {

// A platform call's duties: the cards' line service (when one is urgent or
// the clock is read), the levels, the delivery. The clock is read every few
// polls: a card's paced duty can fall due only when the clock moves on, so
// between readings only an urgent card needs its service.
[[gnu::noinline]] void MachineDuties(Machine& m) {
    bool serve = (m.duties.raised & duty::kService) != 0;
    if (m.duties.ClockDue(kPollsPerClockRead)) {
        m.duties.clockNs = NowNs();
        serve = true;
    }
    if (serve && !m.polling) ServeCards(m);
    RefreshIrqLines(m);
    Deliver(m);
    m.duties.Rest();
}

// A platform call's share of the machine: one test when there is nothing to do.
inline void PollMachine(Machine& m) {
    if (m.duties.Poll()) MachineDuties(m);
}

// Every port but the fast card's: the CGA status, the 8259s, a card found by
// a search (which then may become the fast card), an empty slot.
uint8_t ReadPort(Machine& m, uint16_t port) {
    if (port == kCgaStatusPort) return CgaStatus();
    bool handled = false;
    uint8_t v = ReadPic(port, &handled);
    if (handled) return v;
    UartCard* card = CardAt(m, port);
    if (!card) return 0xFF;  // an empty slot on the bus
    bool hadLine = card->HasLine();
    v = card->Read(static_cast<uint16_t>(port - card->Base()));
    NoteLine(m, card, hadLine);
    return v;
}

// These accesses hand the levels over at once; the fast card's leave it to
// the poll (its rising edges wait in the card).
uint8_t ReadOtherPort(Machine& m, uint16_t port) {
    const uint8_t v = ReadPort(m, port);
    RefreshIrqLines(m);
    return v;
}

void WriteOtherPort(Machine& m, uint16_t port, uint8_t value) {
    if (!WritePic(m, port, value)) {
        if (UartCard* card = CardAt(m, port)) {
            bool hadLine = card->HasLine();
            card->Write(static_cast<uint16_t>(port - card->Base()), value);
            NoteLine(m, card, hadLine);
        }
    }
    RefreshIrqLines(m);
}

// A register access as the program makes it: the machine's share of the
// call, then the port; or the port, then the machine's share. The fast
// card's hot registers are inline, everything else goes through the
// functions after them.
[[gnu::noinline]] uint8_t ReadPolled(Machine& m, uint16_t port) {
    if (!AtFastCard(m, port)) return ReadOtherPort(m, port);
    const uint8_t v = m.fastCard->Read(static_cast<uint16_t>(port - m.fastBase));
    PublishFastPath(m);
    return v;
}

// `due`: the poll's count ran out, the duties run now.
[[gnu::noinline]] uint8_t PollAndRead(uint16_t port, bool due) {
    Machine& m = M();
    if (due) {
        MachineDuties(m);
    } else {
        PollMachine(m);
    }
    return ReadPolled(m, port);
}

[[gnu::noinline]] void WriteAndPoll(uint16_t port, uint8_t value) {
    Machine& m = M();
    if (AtFastCard(m, port)) {
        m.fastCard->Write(static_cast<uint16_t>(port - m.fastBase), value);
        PublishFastPath(m);
    } else {
        WriteOtherPort(m, port, value);
    }
    PollMachine(m);
}

[[gnu::always_inline]] inline uint8_t Read(uint16_t port) {
    Machine* m = g_machine;
    if (!m) return PollAndRead(port, false);
    if (m->duties.Poll()) return PollAndRead(port, true);
    if (AtFastCard(*m, port)) {
        const int v = m->fastCard->ReadHot(static_cast<uint16_t>(port - m->fastBase));
        if (v >= 0) return static_cast<uint8_t>(v);
    }
    return ReadPolled(*m, port);
}

// A handler's end of interrupt at the master, the commonest access after the
// card's: it changes only what is in service, so the levels that wait for
// their hand-over may wait on (each hand-over recomputes the request).
[[gnu::noinline]] void MasterEndOfInterrupt(Machine& m) {
    m.master.EndOfHighestInterrupt();
    MasterChanged(m);
    RefreshIrqLines(m);
    PollMachine(m);
}

[[gnu::always_inline]] inline void Write(uint16_t port, uint8_t value) {
    Machine* m = g_machine;
    if (m && AtFastCard(*m, port) && m->fastCard->WriteHot(static_cast<uint16_t>(port - m->fastBase), value)) {
        PollMachine(*m);
        return;
    }
    if (m && port == uart::PIC1_CMD && value == uart::PIC_EOI) return MasterEndOfInterrupt(*m);
    WriteAndPoll(port, value);
}

// With a trace on: every access in the order the program makes it (a write
// before the handler it may start, a read after the handlers that ran first).
[[gnu::noinline]] uint8_t TracedRead(uint16_t port) {
    const uint8_t v = Read(port);
    if (g_ioTrace) g_ioTrace(port, false, v);
    return v;
}

[[gnu::noinline]] void TracedWrite(uint16_t port, uint8_t value) {
    g_ioTrace(port, true, value);
    Write(port, value);
}

// Every access but the fast card's hot registers', kept out of IoRead and
// IoWrite so that their fast path needs no registers of its own.
[[gnu::noinline]] uint8_t ReadElsewhere(uint16_t port) {
    if (g_ioTrace) return TracedRead(port);
    return Read(port);
}

[[gnu::noinline]] void WriteElsewhere(uint16_t port, uint8_t value) {
    // The fast card's handler's end of interrupt (no trace is on while there
    // is a fast card).
    if (port == uart::PIC1_CMD && value == uart::PIC_EOI && g_fast.base != pc::kNoFastBase) {
        return MasterEndOfInterrupt(*g_fast.machine);
    }
    if (g_ioTrace) return TracedWrite(port, value);
    Write(port, value);
}

}  // namespace

// The fast card's hot registers first: what Read and Write would do for
// them, without their tests of the trace and the machine.
uint8_t IoRead(uint16_t port) {
    const uint32_t offset = static_cast<uint32_t>(port) - g_fast.base;
    if (offset < uart::PORT_COUNT) {
        Machine& m = *g_fast.machine;
        if (m.duties.Poll()) return PollAndRead(port, true);
        const int v = g_fast.card->ReadWhileHot(static_cast<uint16_t>(offset));
        if (v >= 0) return static_cast<uint8_t>(v);
        return ReadPolled(m, port);
    }
    return ReadElsewhere(port);
}

void SetIoTrace(IoTrace trace) {
    g_ioTrace = trace;
    if (g_machine) PublishFastPath(*g_machine);
}

void IoWrite(uint16_t port, uint8_t value) {
    const uint32_t offset = static_cast<uint32_t>(port) - g_fast.base;
    if (offset < uart::PORT_COUNT && g_fast.card->WriteWhileHot(static_cast<uint16_t>(offset), value)) {
        return PollMachine(*g_fast.machine);
    }
    WriteElsewhere(port, value);
}

InterruptHandler GetVector(uint8_t vector) { return M().vectors[vector]; }

void SetVector(uint8_t vector, InterruptHandler handler) { M().vectors[vector] = handler; }

bool DisableInterrupts() {
    Machine& m = M();
    const bool previous = m.interruptFlag;
    if (previous) {
        m.interruptFlag = false;
        DeliveryChanged(m);
    }
    return previous;
}

void EnableInterrupts() {
    Machine& m = M();
    m.interruptFlag = true;
    DeliveryChanged(m);
    DeliverOpened(m);
}

// Nested sections restore a clear flag to a clear flag: nothing changes.
void RestoreInterrupts(bool previous) {
    if (previous) return EnableInterrupts();
    Machine& m = M();
    if (m.interruptFlag) {
        m.interruptFlag = false;
        DeliveryChanged(m);
    }
}

bool InterruptsEnabled() { return M().interruptFlag; }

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
