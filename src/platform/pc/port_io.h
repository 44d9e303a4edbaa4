#pragma once
// A driver's register access at a port's base, compiled into the driver:
// the same access as IoRead(base + reg) and IoWrite(base + reg, value), with
// the registers a driver touches for every byte of the lone live card
// answered in place. A driver makes a dozen accesses per byte it sends; a
// call through the port dispatch for each would cost more than the
// register's own work. The same goes for the handler's end of interrupt at
// the master 8259, for the interrupt flag the driver clears and sets around
// every byte, and for the lone card's interrupt delivered when it sets it.
// Every other access is a call of IoRead or IoWrite, every other delivery
// the machine's general one.
#include <cstdint>

#include "hw/pic_8259.h"
#include "hw/uart_16550.h"
#include "platform/pc/cpu.h"
#include "platform/pc/duties.h"
#include "platform/pc/machine.h"
#include "platform/pc/machine_internal.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart_card.h"

namespace platform {

namespace pc {

// The lone live card while its registers answer as hot and every port of its
// range is its own; its base is above every port while there is none.
inline constexpr uint32_t kNoHotBase = 0x10000;
// The machine and its master 8259 are there from its start on.
struct HotCard {
    uint32_t base = kNoHotBase;
    UartCard* card = nullptr;
    Pic8259* master = nullptr;
    Machine* machine = nullptr;
};
extern constinit HotCard g_hotCard;

// A hot register's access when the machine's duties fell due at it: the
// duties first, then the access as the port dispatch makes it.
uint8_t ReadAfterDuties(uint16_t port);
// The duties after a hot register's write.
void RunDuties();
// The levels the 8259s have not been told yet, handed over.
void HandOverLevels();
// Every interrupt the controllers ask for, delivered.
void DeliverPending();

// The flag as a platform call changes it: clearing it returns what it was;
// setting it delivers what is pending (what is left waits for the next
// platform call).
[[gnu::always_inline]] inline bool ClearInterruptFlag() {
    const bool previous = g_cpu.interruptFlag;
    if (previous) {
        g_cpu.interruptFlag = false;
        g_duties.Take(g_cpu.closedDuties);
    }
    return previous;
}
[[gnu::always_inline]] inline void SetInterruptFlag() {
    g_cpu.interruptFlag = true;
    g_duties.Take(g_cpu.inHandler ? g_cpu.closedDuties : duty::kAll);
    if (!g_cpu.inHandler && (g_duties.raised & kDeliveryDuties)) {
        // The lone card's rise, the commonest, compiled in; the rest through
        // the general delivery.
        Machine* m = g_hotCard.machine;
        if (!m || !DeliverLoneRise(*m)) DeliverPending();
    }
    g_duties.Recheck();
}
// Nested sections restore a clear flag to a clear flag: nothing changes.
[[gnu::always_inline]] inline void RestoreInterruptFlag(bool previous) {
    if (previous) {
        SetInterruptFlag();
    } else {
        ClearInterruptFlag();
    }
}

// A non-specific end of interrupt at the master: it changes only what is in
// service, so the levels that wait for their hand-over may wait on (each
// hand-over recomputes the request).
[[gnu::always_inline]] inline void EndOfMasterInterrupt() {
    Pic8259& master = *g_hotCard.master;
    Duties& duties = g_duties;
    master.EndOfHighestInterrupt();
    if (master.HasRequest()) {
        duties.Raise(duty::kDeliver);
    } else {
        duties.Clear(duty::kDeliver);
    }
    if (duties.raised & duties.taken & duty::kLevel) [[unlikely]] HandOverLevels();
    if (duties.Poll()) [[unlikely]] RunDuties();
}

// The hot registers: IIR, LSR and IER read; THR and IER written.
constexpr bool IsHotRead(uint16_t reg) { return reg == uart::IIR || reg == uart::LSR || reg == uart::IER; }
constexpr bool IsHotWrite(uint16_t reg) { return reg == uart::THR || reg == uart::IER; }

}  // namespace pc

// One card's registers (reg 0-7) as one step of a driver sees them (a
// handler's run, a byte sent): the same accesses as IoRead(base + reg) and
// IoWrite(base + reg, value). The hot card is looked up once, and again
// only after an access that went through the port dispatch or ran the
// machine's duties (the only ways a step can change which card is hot). The
// one place the hot registers are answered: the port dispatch answers them
// through it too.
class CardRegisters {
public:
    explicit CardRegisters(uint16_t base) : base_(base) { Look(); }
    [[gnu::always_inline]] uint8_t In(uint16_t reg) {
        if (pc::IsHotRead(reg) && hot_) [[likely]] {
            if (!pc::g_duties.Poll()) [[likely]] return static_cast<uint8_t>(hot_->ReadWhileHot(reg));
            const uint8_t v = pc::ReadAfterDuties(Port(reg));
            Look();
            return v;
        }
        const uint8_t v = IoRead(Port(reg));
        Look();
        return v;
    }
    [[gnu::always_inline]] void Out(uint16_t reg, uint8_t value) {
        if (pc::IsHotWrite(reg) && hot_) [[likely]] {
            hot_->WriteWhileHot(reg, value);
            if (pc::g_duties.Poll()) [[unlikely]] {
                pc::RunDuties();
                Look();
            }
            return;
        }
        IoWrite(Port(reg), value);
        Look();
    }

    // After the step called another that reaches the registers on its own.
    void Look() { hot_ = base_ == pc::g_hotCard.base ? pc::g_hotCard.card : nullptr; }

private:
    uint16_t Port(uint16_t reg) const { return static_cast<uint16_t>(base_ + reg); }
    uint16_t base_;
    UartCard* hot_ = nullptr;
};

// A single access, reg known where the driver names it.
[[gnu::always_inline]] inline uint8_t IoReadAt(uint16_t base, uint16_t reg) { return CardRegisters(base).In(reg); }
[[gnu::always_inline]] inline void IoWriteAt(uint16_t base, uint16_t reg, uint8_t value) {
    CardRegisters(base).Out(reg, value);
}

// A write to an 8259's port (20h/21h, A0h/A1h). The master's end of
// interrupt is answered in place while a lone card is hot, as that card's
// registers are: the one caller's every byte ends with it.
[[gnu::always_inline]] inline void IoWriteController(uint16_t port, uint8_t value) {
    if (port == uart::PIC1_CMD && value == uart::PIC_EOI && pc::g_hotCard.base != pc::kNoHotBase)
        return pc::EndOfMasterInterrupt();
    IoWrite(port, value);
}

}  // namespace platform
