// With one card live, its level waits in the card while the interrupt flag
// is clear (the 8259 gets its edge later), its rise on an idle input is
// handed over and acknowledged in one step, and a fall that changes nothing
// at the 8259 is not handed over; with a second card live every change is
// handed over when it happens. Each workload here runs both ways: after
// every access the two 8259s as a program finds them (a read of each hands
// the levels over: requests, in service, masks) and the handlers run must
// stand the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "hw/pic_8259.h"
#include "hw/uart_16550.h"
#include "platform/pc/machine.h"
#include "platform/pc/machine_internal.h"
#include "platform/pump/port_line.h"
#include "support/case_name.h"
#include "support/machine_control.h"
#include "support/memory_line.h"

namespace {

using namespace uart;
using platform::IoRead;
using platform::IoWrite;

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;

// What the card's handler does besides counting its run.
struct HandlerWay {
    bool quietens = true;       // reads IIR, so THRE stops asking
    bool endsInterrupt = true;  // a non-specific EOI (at both 8259s for IRQ 8-15)
    bool high = false;
};
HandlerWay g_way;
int g_runs = 0;
std::vector<std::string> g_states;

std::string PicState(const platform::Pic8259& pic) {
    char text[40];
    std::snprintf(text, sizeof text, "irr %02X isr %02X imr %02X", pic.Irr(), pic.Isr(), pic.Imr());
    return text;
}

void NoteState() {
    IoRead(PIC1_CMD);
    IoRead(PIC2_CMD);
    const platform::pc::Machine& m = platform::pc::TheMachine();
    g_states.push_back(PicState(m.master) + " | " + PicState(m.slave) + " | runs " + std::to_string(g_runs));
}

// The accesses of a workload, each followed by a look at the 8259s.
void Out(uint16_t port, uint8_t value) {
    IoWrite(port, value);
    NoteState();
}
void In(uint16_t port) {
    const uint8_t v = IoRead(port);
    g_states.push_back("read " + std::to_string(v));
    NoteState();
}

void CardHandler() {
    ++g_runs;
    if (g_way.quietens) IoRead(kCom1 + IIR);
    if (g_way.endsInterrupt) {
        if (g_way.high) IoWrite(PIC2_CMD, PIC_EOI);
        IoWrite(PIC1_CMD, PIC_EOI);
    }
}

// A transmitter interrupt armed the driver's way: IER written with the
// interrupt flag clear, delivered when the flag comes back.
void ArmWithFlagClear() {
    const bool was = platform::DisableInterrupts();
    Out(kCom1 + IER, 0);
    Out(kCom1 + IER, IER_THRI);
    platform::RestoreInterrupts(was);
    NoteState();
}

void Unmask(uint16_t dataPort, int bit) {
    Out(dataPort, static_cast<uint8_t>(IoRead(dataPort) & ~(1 << bit)));
}

struct Workload {
    const char* name;
    int irq;
    HandlerWay way;
    void (*run)();
};
void PrintTo(const Workload& w, std::ostream* os) { *os << w.name; }

void RepeatedBytes() {
    for (int i = 0; i < 4; ++i) ArmWithFlagClear();
    for (int i = 0; i < 3; ++i) {
        Out(kCom1 + THR, 'a');
        Out(kCom1 + IER, 0);
        Out(kCom1 + IER, IER_THRI);
    }
}

// What a program reads of the master: IRR, then ISR.
void ReadMaster() {
    In(PIC1_CMD);
    Out(PIC1_CMD, PIC_OCW3_READ_ISR);
    In(PIC1_CMD);
    Out(PIC1_CMD, PIC_OCW3_READ_IRR);
}

void HeldInService() {
    ArmWithFlagClear();
    ReadMaster();
    ArmWithFlagClear();  // latched: its own level is in service
    ReadMaster();
    Out(PIC1_CMD, PIC_EOI);
    ArmWithFlagClear();
    Out(PIC1_CMD, PIC_SPECIFIC_EOI | 4);
    ArmWithFlagClear();
}

void MaskedThenUnmasked() {
    Out(PIC1_DATA, static_cast<uint8_t>(IoRead(PIC1_DATA) | (1 << 4)));
    ArmWithFlagClear();
    Unmask(PIC1_DATA, 4);
    ArmWithFlagClear();
}

void AutomaticEndOfInterrupt() {
    Out(PIC1_CMD, PIC_ICW1 | PIC_ICW1_ICW4);
    Out(PIC1_DATA, PIC1_VECTOR_BASE);
    Out(PIC1_DATA, 1 << PIC_CASCADE_IRQ);
    Out(PIC1_DATA, PIC_ICW4_8086 | PIC_ICW4_AUTO_EOI);
    Out(PIC1_DATA, static_cast<uint8_t>(~(1 << 4)));
    for (int i = 0; i < 3; ++i) ArmWithFlagClear();
}

void CascadedCard() {
    Unmask(PIC2_DATA, 2);
    for (int i = 0; i < 3; ++i) ArmWithFlagClear();
}

// Reading IRR hands the levels over: the request stands latched while the
// flag is clear, and the card's output moves on before the flag opens.
void LatchedWithTheFlagClear() {
    bool was = platform::DisableInterrupts();
    Out(kCom1 + IER, IER_THRI);
    In(PIC1_CMD);
    Out(kCom1 + IER, 0);  // withdrawn before it was acknowledged
    platform::RestoreInterrupts(was);
    NoteState();
    was = platform::DisableInterrupts();
    Out(kCom1 + IER, IER_THRI);
    In(PIC1_CMD);
    Out(kCom1 + IER, 0);
    Out(kCom1 + IER, IER_THRI);  // and up again
    platform::RestoreInterrupts(was);
    NoteState();
}

// After a handler the input waits high at the 8259; a rise and a fall
// while the flag is clear are a change it must be told.
void UpAndDownWithTheFlagClear() {
    ArmWithFlagClear();
    const bool was = platform::DisableInterrupts();
    Out(kCom1 + IER, 0);
    Out(kCom1 + IER, IER_THRI);
    Out(kCom1 + IER, 0);
    platform::RestoreInterrupts(was);
    NoteState();
    ArmWithFlagClear();
}

void FlagOpenAtTheRise() {
    for (int i = 0; i < 3; ++i) {
        Out(kCom1 + IER, 0);
        Out(kCom1 + IER, IER_THRI);
        platform::MachinePoll();
        NoteState();
    }
}

const Workload kWorkloads[] = {
    {"repeated bytes", 4, {}, RepeatedBytes},
    {"handler leaves the cause", 4, {false, true, false}, RepeatedBytes},
    {"handler sends no end of interrupt", 4, {true, false, false}, HeldInService},
    {"masked then unmasked", 4, {}, MaskedThenUnmasked},
    {"automatic end of interrupt", 4, {true, false, false}, AutomaticEndOfInterrupt},
    {"card on the second controller", 10, {true, true, true}, CascadedCard},
    {"flag open at the rise", 3, {}, FlagOpenAtTheRise},
    {"latched with the flag clear", 4, {}, LatchedWithTheFlagClear},
    {"up and down with the flag clear", 4, {}, UpAndDownWithTheFlagClear},
};

class LoneCardDeliveryTest : public ::testing::TestWithParam<Workload> {
protected:
    void TearDown() override { platform::MachineReset(); }

    std::vector<std::string> Run(bool secondCardLive) {
        const Workload& w = GetParam();
        platform::MachineReset();
        auto line = platform::AttachMemoryLine(1);
        platform::OpenPortLine(kCom1);
        // COM2, quiet (OUT2 low), makes two cards live.
        auto second = platform::AttachMemoryLine(2);
        if (secondCardLive) platform::OpenPortLine(kCom2);
        g_way = w.way;
        g_runs = 0;
        g_states.clear();
        if (w.irq != 4) platform::SetCardIrq(kCom1, w.irq);
        const int input = w.irq >= 8 ? w.irq - 8 : w.irq;
        const uint8_t vector = static_cast<uint8_t>((w.irq >= 8 ? PIC2_VECTOR_BASE : PIC1_VECTOR_BASE) + input);
        platform::SetVector(vector, CardHandler);
        Out(kCom1 + MCR, MCR_OUT2);
        Unmask(w.irq >= 8 ? PIC2_DATA : PIC1_DATA, input);
        w.run();
        return g_states;
    }
};

TEST_P(LoneCardDeliveryTest, LeavesThe8259sAsTwoLiveCards) {
    const std::vector<std::string> general = Run(true);
    const int generalRuns = g_runs;
    const std::vector<std::string> direct = Run(false);
    EXPECT_GT(generalRuns, 0) << "the workload delivers";
    EXPECT_EQ(g_runs, generalRuns);
    ASSERT_EQ(direct.size(), general.size());
    for (std::size_t i = 0; i < general.size(); ++i) EXPECT_EQ(direct[i], general[i]) << "after step " << i;
}

INSTANTIATE_TEST_SUITE_P(Workloads, LoneCardDeliveryTest, ::testing::ValuesIn(kWorkloads), support::CaseName{});

}  // namespace
