// The 8259 pair, the vector table and the interrupt flag: interrupts reach
// their handlers in the one thread, only with the flag set, never nested.
#include <gtest/gtest.h>

#include <vector>

#include "hw/pic_8259.h"
#include "hw/uart_16550.h"
#include "support/memory_line.h"
#include "support/machine_control.h"
#include "platform/pc/machine.h"
#include "platform/pump/port_line.h"

namespace {

using namespace uart;
using platform::IoRead;
using platform::IoWrite;

constexpr uint16_t kCom1 = 0x3F8;  // IRQ 4, vector 0Ch
constexpr uint16_t kCom2 = 0x2F8;  // IRQ 3, vector 0Bh

struct Log {
    std::vector<int> runs;     // which handler, in order
    bool flagInHandler = true;
    int depth = 0, maxDepth = 0;
    bool sendEoi = true;
};
Log g_log;

// A handler that quietens its card (reads IIR, switching THRE off) and ends
// the interrupt at the controllers.
template <int Id, uint16_t Base, bool High>
void Handler() {
    ++g_log.depth;
    g_log.maxDepth = std::max(g_log.maxDepth, g_log.depth);
    g_log.flagInHandler = platform::InterruptsEnabled();
    g_log.runs.push_back(Id);
    IoWrite(Base + IER, 0);  // a port access inside the handler: no nesting
    IoRead(Base + IIR);
    if (g_log.sendEoi) {
        if (High) IoWrite(PIC2_CMD, PIC_EOI);
        IoWrite(PIC1_CMD, PIC_EOI);
    }
    --g_log.depth;
}

class PicTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        g_log = Log{};
        com1 = platform::AttachMemoryLine(1);
        com2 = platform::AttachMemoryLine(2);
        platform::OpenPortLine(0x3F8);
        platform::OpenPortLine(0x2F8);
    }
    void TearDown() override { platform::MachineReset(); }

    // Arms a card's transmitter-empty interrupt at the card; the 8259 mask
    // decides the rest.
    void RaiseAt(uint16_t base) {
        IoWrite(base + MCR, MCR_OUT2);
        IoWrite(base + IER, IER_THRI);
    }
    void Unmask(uint16_t dataPort, int bit) {
        IoWrite(dataPort, static_cast<uint8_t>(IoRead(dataPort) & ~(1 << bit)));
    }
    uint8_t ReadIsr(uint16_t cmd) {
        IoWrite(cmd, PIC_OCW3_READ_ISR);
        uint8_t v = IoRead(cmd);
        IoWrite(cmd, PIC_OCW3_READ_IRR);
        return v;
    }

    std::shared_ptr<platform::MemoryLineEnd> com1, com2;
};

TEST_F(PicTest, BootsWithBiosVectorsMasksAndTheFlagSet) {
    EXPECT_TRUE(platform::InterruptsEnabled());
    EXPECT_EQ(IoRead(PIC1_DATA) & 0x18, 0x18) << "serial IRQs masked until a driver opens them";
    EXPECT_EQ(IoRead(PIC1_DATA) & (1 << PIC_CASCADE_IRQ), 0);
    EXPECT_EQ(platform::GetVector(0x0C), nullptr);
}

TEST_F(PicTest, DeliversOnlyUnmaskedAndOnlyWithTheFlagSet) {
    platform::SetVector(0x0C, Handler<1, kCom1, false>);
    RaiseAt(kCom1);
    EXPECT_TRUE(g_log.runs.empty()) << "masked at 21h";
    bool was = platform::DisableInterrupts();
    EXPECT_TRUE(was);
    Unmask(PIC1_DATA, 4);
    platform::MachinePoll();
    EXPECT_TRUE(g_log.runs.empty()) << "flag clear";
    platform::RestoreInterrupts(was);
    ASSERT_EQ(g_log.runs.size(), 1u) << "setting the flag again delivers";
    EXPECT_FALSE(g_log.flagInHandler) << "the handler runs with the flag clear";
    EXPECT_TRUE(platform::InterruptsEnabled());
    EXPECT_EQ(g_log.maxDepth, 1);
}

TEST_F(PicTest, RestoringAClearFlagKeepsItClear) {
    platform::DisableInterrupts();
    bool was = platform::DisableInterrupts();
    EXPECT_FALSE(was);
    platform::RestoreInterrupts(was);
    EXPECT_FALSE(platform::InterruptsEnabled());
    platform::EnableInterrupts();
    EXPECT_TRUE(platform::InterruptsEnabled());
}

TEST_F(PicTest, HigherPriorityFirstAndInServiceBlocksUntilEoi) {
    platform::SetVector(0x0C, Handler<1, kCom1, false>);
    platform::SetVector(0x0B, Handler<2, kCom2, false>);
    platform::DisableInterrupts();
    Unmask(PIC1_DATA, 3);
    Unmask(PIC1_DATA, 4);
    RaiseAt(kCom1);
    RaiseAt(kCom2);
    platform::EnableInterrupts();
    EXPECT_EQ(g_log.runs, (std::vector<int>{2, 1})) << "IRQ 3 before IRQ 4";
    EXPECT_EQ(g_log.maxDepth, 1) << "IRQ 4 waited for the IRQ 3 handler to return";

    // Without an end of interrupt, IRQ 4 stays in service and holds back
    // itself and everything below it.
    g_log = Log{};
    g_log.sendEoi = false;
    IoWrite(kCom1 + IER, IER_THRI);
    ASSERT_EQ(g_log.runs, (std::vector<int>{1}));
    EXPECT_EQ(ReadIsr(PIC1_CMD), 1 << 4);
    IoWrite(kCom1 + IER, IER_THRI);  // a new request on IRQ 4, held back
    EXPECT_EQ(g_log.runs.size(), 1u);
    IoWrite(kCom2 + IER, IER_THRI);
    EXPECT_EQ(g_log.runs, (std::vector<int>{1, 2})) << "IRQ 3 outranks the one in service";
    IoWrite(PIC1_CMD, PIC_SPECIFIC_EOI | 3);
    EXPECT_EQ(ReadIsr(PIC1_CMD), 1 << 4);
    EXPECT_EQ(g_log.runs.size(), 2u);
    IoWrite(PIC1_CMD, PIC_EOI);
    EXPECT_EQ(g_log.runs, (std::vector<int>{1, 2, 1})) << "the held request follows the EOI";
}

TEST_F(PicTest, NonSpecificEoiEndsTheHighestInService) {
    g_log.sendEoi = false;
    platform::SetVector(0x0C, Handler<1, kCom1, false>);
    platform::SetVector(0x0B, Handler<2, kCom2, false>);
    Unmask(PIC1_DATA, 3);
    Unmask(PIC1_DATA, 4);
    RaiseAt(kCom1);  // 4 in service
    RaiseAt(kCom2);  // 3 goes in on top
    EXPECT_EQ(ReadIsr(PIC1_CMD), (1 << 3) | (1 << 4));
    IoWrite(PIC1_CMD, PIC_EOI);
    EXPECT_EQ(ReadIsr(PIC1_CMD), 1 << 4);
}

TEST_F(PicTest, EdgeTriggeredRequestsNeedANewEdge) {
    platform::SetVector(0x0C, Handler<1, kCom1, false>);
    Unmask(PIC1_DATA, 4);
    // A handler that ends the interrupt but leaves the cause: the line stays
    // high, so no second delivery until it falls and rises again.
    g_log.sendEoi = true;
    IoWrite(kCom1 + MCR, MCR_OUT2);
    IoWrite(kCom1 + IER, IER_THRI | IER_MSI);
    com1->SetCts(false);
    platform::MachinePoll();
    int runs = static_cast<int>(g_log.runs.size());
    platform::MachinePoll();
    EXPECT_EQ(static_cast<int>(g_log.runs.size()), runs);
}

TEST_F(PicTest, SecondControllerCascadesThroughIrq2) {
    platform::SetCardIrq(kCom1, 10);
    platform::SetVector(0x72, Handler<10, kCom1, true>);
    platform::DisableInterrupts();
    IoWrite(PIC1_DATA, IoRead(PIC1_DATA) | (1 << PIC_CASCADE_IRQ));
    Unmask(PIC2_DATA, 2);
    RaiseAt(kCom1);
    platform::EnableInterrupts();
    EXPECT_TRUE(g_log.runs.empty()) << "the cascade line is masked at 21h";
    Unmask(PIC1_DATA, PIC_CASCADE_IRQ);
    ASSERT_EQ(g_log.runs, (std::vector<int>{10})) << "vector 70h + 2";
    EXPECT_EQ(ReadIsr(PIC1_CMD), 0);
    EXPECT_EQ(ReadIsr(PIC2_CMD), 0);
}

TEST_F(PicTest, InitializationSequenceMovesTheVectors) {
    platform::SetVector(0x54, Handler<1, kCom1, false>);
    IoWrite(PIC1_CMD, PIC_ICW1 | PIC_ICW1_ICW4);
    IoWrite(PIC1_DATA, 0x50);  // ICW2: IRQ 0 at 50h
    IoWrite(PIC1_DATA, 0x04);  // ICW3: slave on IRQ 2
    IoWrite(PIC1_DATA, PIC_ICW4_8086);
    EXPECT_EQ(IoRead(PIC1_DATA), 0) << "ICW1 clears the mask";
    IoWrite(PIC1_DATA, 0xEF);
    EXPECT_EQ(IoRead(PIC1_DATA), 0xEF) << "after ICW4 the data port is the mask again";
    RaiseAt(kCom1);
    EXPECT_EQ(g_log.runs, (std::vector<int>{1}));
}

TEST_F(PicTest, AnUnhookedInterruptIsAcknowledgedForTheProgram) {
    Unmask(PIC1_DATA, 4);
    RaiseAt(kCom1);
    EXPECT_EQ(ReadIsr(PIC1_CMD), 0);
    // Later interrupts still get through.
    platform::SetVector(0x0B, Handler<2, kCom2, false>);
    Unmask(PIC1_DATA, 3);
    RaiseAt(kCom2);
    EXPECT_EQ(g_log.runs, (std::vector<int>{2}));
}

}  // namespace
