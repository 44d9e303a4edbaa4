#pragma once
// A fresh machine, heap and serial layer for each test, with in-memory lines
// behind the serial cards and a fake day counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "comm/port.h"
#include "comm/port_table.h"
#include "comm/serial_init.h"
#include "comm/uart_driver.h"
#include "hw/pic_8259.h"
#include "hw/uart_16550.h"
#include "platform/bios/ticks.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/pc/machine.h"
#include "support/heap_testing.h"
#include "support/host_line_testing.h"
#include "support/machine_control.h"
#include "support/memory_line.h"
#include "support/ticks_testing.h"

// The code CommError holds for a failure the port reported (a code plus
// CommReportedOffset), as the tests expect it.
constexpr uint16_t Reported(uint16_t code) { return static_cast<uint16_t>(code + CommReportedOffset); }

// The fake day counter: every reading returns Now, then adds Step.
struct FakeClock {
    static inline uint32_t Now = 0;
    static inline uint32_t Step = 0;
    static inline uint32_t Reads = 0;
    static uint32_t Read() {
        ++Reads;
        const uint32_t value = Now;
        Now = (Now + Step) % platform::kTicksPerDay;
        return value;
    }
    static void Install(uint32_t now, uint32_t step) {
        Now = now;
        Step = step;
        Reads = 0;
        platform::SetTickSource(Read);
    }
};

class CommTest : public ::testing::Test {
protected:
    static constexpr uint16_t kCom1 = 0x3F8;

    void SetUp() override {
        for (int n = 1; n <= 8; ++n) platform::SetTestLine(n, nullptr);
        platform::MachineReset();
        platform::HeapReset();
        platform::SetTickSource(nullptr);
        SerialLayerReset();
        CommError = 0;
    }

    void TearDown() override {
        PortExitHandler();
        platform::SetTickSource(nullptr);
        for (int n = 1; n <= 8; ++n) platform::SetTestLine(n, nullptr);
        platform::MachineReset();
    }

    // The far end of COMn's line; attach before the first access to the card.
    std::shared_ptr<platform::MemoryLineEnd> Attach(int com) {
        return platform::AttachMemoryLine(com);
    }

    // Opens COM1 on a memory line as the door does (defaults, 8N1 at baud).
    PortRecord* OpenCom1(uint16_t inSize = 1000, uint16_t outSize = 1000, int32_t baud = 9600) {
        if (!line) line = Attach(1);
        PortRecord* p = nullptr;
        PortOpen(p, 0, baud, ParityNone, 8, 1, inSize, outSize, PortOptDefaults);
        EXPECT_EQ(CommError, 0);
        EXPECT_NE(p, nullptr);
        return p;
    }

public:
    // Lets the cards move bytes and the interrupts run.
    static void Pump(int rounds = 64) {
        for (int i = 0; i < rounds; ++i) platform::MachinePoll();
    }

    // Sends bytes from the far end and lets the handler take them.
    void Receive(std::string_view bytes) {
        for (char c : bytes) {
            line->Send(std::string_view(&c, 1));
            Pump(4);
        }
        Pump();
    }

protected:
    static uint8_t Reg(uint16_t base, uint16_t reg) {
        return platform::IoRead(static_cast<uint16_t>(base + reg));
    }

    // The divisor latch of the card at base, read as a program would.
    static uint16_t Divisor(uint16_t base) {
        const uint8_t lcr = Reg(base, uart::LCR);
        platform::IoWrite(static_cast<uint16_t>(base + uart::LCR), lcr | uart::LCR_DLAB);
        const uint16_t value =
            static_cast<uint16_t>(Reg(base, uart::DLL) | (Reg(base, uart::DLM) << 8));
        platform::IoWrite(static_cast<uint16_t>(base + uart::LCR), lcr);
        return value;
    }

    std::shared_ptr<platform::MemoryLineEnd> line;
};
