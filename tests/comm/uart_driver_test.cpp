// The UART driver at register level against the virtual card: line format,
// chip detection, FIFO, interrupt controllers, close options and the input
// ring's error reports.
#include <stdlib.h>

#include <string>

#include "comm_fixture.h"
#include "platform/dos/runtime_error.h"
#include "platform/pump/port_line.h"

namespace {

using UartDriverTest = CommTest;

// A register as the BBS left it: its line is attached as a port's open
// would, before the access.
void Poke(uint16_t base, uint16_t reg, uint8_t value) {
    platform::OpenPortLine(base);
    platform::IoWrite(static_cast<uint16_t>(base + reg), value);
}

// Parity codes past the last one, as a caller with a bad value passes them.
constexpr LineParity kParityPastSpace = static_cast<LineParity>(ParitySpace + 1);
// Serves twice: as a bad parity to pass in, and as a preset that no successful PortGetFormat
// leaves behind.
constexpr LineParity kParitySeven = static_cast<LineParity>(7);

TEST_F(UartDriverTest, SetFormatProgramsDivisorAndLineControl) {
    PortRecord* p = OpenCom1();
    struct Case {
        int32_t baud;
        LineParity parity;
        uint8_t dataBits, stopBits;
        uint16_t divisor;
        uint8_t lcr;
    };
    // The divisor is 115200 / baud with the fraction dropped: 110 baud gives 1047. In the line
    // control value the low two bits are data bits minus 5, 04h is the second stop bit, 08h turns
    // parity on, and 10h and 20h choose its kind: 6 bits, mark, 2 stop bits is 01h + 04h + 08h +
    // 20h = 2Dh.
    const Case cases[] = {
        {110, ParityNone, 8, 1, 1047, 0x03}, {2400, ParityOdd, 7, 1, 48, 0x0A},
        {9600, ParityEven, 8, 1, 12, 0x1B},  {38400, ParityMark, 6, 2, 3, 0x2D},
        {115200, ParitySpace, 5, 1, 1, 0x38}, {19200, ParityNone, 8, 2, 6, 0x07},
    };
    for (const Case& c : cases) {
        PortSetFormat(p, c.baud, c.parity, c.dataBits, c.stopBits);
        ASSERT_EQ(CommError, 0) << c.baud;
        EXPECT_EQ(Divisor(kCom1), c.divisor) << c.baud;
        EXPECT_EQ(Reg(kCom1, uart::LCR), c.lcr) << c.baud;
        EXPECT_EQ(p->LineControl, c.lcr);
        // Preset on each turn to values that are wrong for every case, so a field PortGetFormat
        // fails to write cannot pass with the last turn's result.
        int32_t baud = 0;
        LineParity parity = kParitySeven;
        uint8_t dataBits = 0, stopBits = 0;
        PortGetFormat(p, baud, parity, dataBits, stopBits, true);
        EXPECT_EQ(baud, 115200 / c.divisor) << c.baud;
        EXPECT_EQ(parity, c.parity) << c.baud;
        EXPECT_EQ(dataBits, c.dataBits) << c.baud;
        EXPECT_EQ(stopBits, c.stopBits) << c.baud;
    }
    // The attached line must have followed the registers too. It shows the last case of the table:
    // divisor 6, which is 19200 baud, and two stop bits.
    EXPECT_EQ(line->Format().baud, 115200u / 6);
    EXPECT_EQ(line->Format().stopBits, 2);
}

TEST_F(UartDriverTest, BadFormatIsRefusedAndTheUartKeepsItsFormat) {
    PortRecord* p = OpenCom1();
    // The format that has to survive every refusal: 2400 baud is divisor 48, and 7 data bits with
    // even parity give line control 1Ah.
    PortSetFormat(p, 2400, ParityEven, 7, 1);
    const uint8_t lcr = Reg(kCom1, uart::LCR);
    struct Case {
        int32_t baud;
        LineParity parity;
        uint8_t dataBits, stopBits;
        uint16_t error;
    };
    // Each row spoils a single argument. In the last one baud 0 is no error, since it means "leave
    // the divisor", so the parity is what gets reported.
    const Case cases[] = {
        {109, ParityNone, 8, 1, Reported(CommBadBaud)},
        {115201, ParityNone, 8, 1, Reported(CommBadBaud)},
        {-9600, ParityNone, 8, 1, Reported(CommBadBaud)},
        {9600, kParityPastSpace, 8, 1, Reported(CommBadParity)},
        {9600, ParityNone, 4, 1, Reported(CommBadDataBits)},
        {9600, ParityNone, 9, 1, Reported(CommBadDataBits)},
        {9600, ParityNone, 8, 0, Reported(CommBadStopBits)},
        {9600, ParityNone, 8, 3, Reported(CommBadStopBits)},
        {0, kParitySeven, 8, 1, Reported(CommBadParity)},
    };
    for (const Case& c : cases) {
        PortSetFormat(p, c.baud, c.parity, c.dataBits, c.stopBits);
        EXPECT_EQ(CommError, c.error) << c.baud << " " << int(c.parity) << int(c.dataBits)
                                      << int(c.stopBits);
        // Registers and port record are both looked at: a refusal that had already stored part of
        // the new format in either would leave the two disagreeing.
        EXPECT_EQ(Divisor(kCom1), 48);
        EXPECT_EQ(Reg(kCom1, uart::LCR), lcr);
        EXPECT_EQ(p->Baud, 2400);
        EXPECT_EQ(p->Parity, ParityEven);
        EXPECT_EQ(p->DataBits, 7);
    }
}

TEST_F(UartDriverTest, BaudZeroChangesOnlyTheLineControl) {
    PortRecord* p = OpenCom1();
    PortSetFormat(p, 38400, ParityNone, 8, 1);
    // 1Eh is 7 data bits (02h), two stop bits (04h) and even parity (18h). The divisor stays 3,
    // that is 115200 / 38400, and the record keeps the old baud instead of taking the 0.
    PortSetFormat(p, 0, ParityEven, 7, 2);
    EXPECT_EQ(CommError, 0);
    EXPECT_EQ(Divisor(kCom1), 3);
    EXPECT_EQ(Reg(kCom1, uart::LCR), 0x1E);
    EXPECT_EQ(p->Baud, 38400);
}

TEST_F(UartDriverTest, OpenAsIsReadsTheFormatTheUartHas) {
    struct Case {
        uint8_t lcr;
        uint16_t divisor;
        int32_t baud;
        LineParity parity;
        uint8_t dataBits, stopBits;
    };
    // Two rows are edge cases. A divisor of 0 is read as 115200 baud and must not be divided by.
    // 13h has the even-parity bit set but not 08h, which turns parity on, so it counts as no
    // parity.
    const Case cases[] = {
        {0x1B, 12, 9600, ParityEven, 8, 1},    {0x03, 0, 115200, ParityNone, 8, 1},
        {0x0E, 48, 2400, ParityOdd, 7, 2},     {0x3B, 1, 115200, ParitySpace, 8, 1},
        {0x2A, 96, 1200, ParityMark, 7, 1},    {0x13, 3, 38400, ParityNone, 8, 1},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh fixture. The framework has already called SetUp once and calls
        // TearDown once more after the body, so both have to bear being run twice in a row.
        SetUp();
        line = Attach(1);
        // While DLAB is set, the first two registers are the two halves of the divisor. The format
        // is written last because that write also clears DLAB and gives the data registers back.
        Poke(kCom1, uart::LCR, uart::LCR_DLAB);
        Poke(kCom1, uart::DLL, static_cast<uint8_t>(c.divisor & 0xFF));
        Poke(kCom1, uart::DLM, static_cast<uint8_t>(c.divisor >> 8));
        Poke(kCom1, uart::LCR, c.lcr);
        PortRecord* p = nullptr;
        PortOpenAsIs(p, 0, 100, 100);
        ASSERT_EQ(CommError, 0);
        EXPECT_EQ(p->Baud, c.baud) << std::hex << int(c.lcr);
        EXPECT_EQ(p->Parity, c.parity) << std::hex << int(c.lcr);
        EXPECT_EQ(p->DataBits, c.dataBits) << std::hex << int(c.lcr);
        EXPECT_EQ(p->StopBits, c.stopBits) << std::hex << int(c.lcr);
        // LineControl is filled by PortSetFormat, not by an open that takes the UART as it is. A
        // zero here says that no format has been set through this port yet.
        EXPECT_EQ(p->LineControl, 0);
        TearDown();
    }
}

TEST_F(UartDriverTest, DetectTellsTheChipsApart) {
    struct Case {
        platform::UartModel model;
        UartType type;
    };
    const Case cases[] = {
        {platform::UartModel::Uart8250B, Uart8250B},
        {platform::UartModel::Uart16450, Uart16450},
        {platform::UartModel::Uart16550, Uart16550},
        {platform::UartModel::Uart16550A, Uart16550A},
        {platform::UartModel::None, UartNone},
    };
    for (const Case& c : cases) {
        SetUp();
        line = Attach(1);
        platform::SetCardModel(kCom1, c.model);
        platform::OpenPortLine(kCom1);  // as an open does before its probe
        EXPECT_EQ(UartDetect(kCom1, true), c.type) << UartTypeName(c.type);
        // The quick presence test and the full detection have to agree, the empty socket included.
        EXPECT_EQ(UartPresent(kCom1), c.type != UartNone);
        TearDown();
    }
    EXPECT_STREQ(UartTypeName(Uart16450), "8250A/16450");
    EXPECT_STREQ(ParityName(ParityEven), "Even");
    EXPECT_STREQ(ParityName(kParityPastSpace), "?");
}

TEST_F(UartDriverTest, An8250BIsMarkedAndServedWithoutTheIerToggle) {
    line = Attach(1);
    platform::SetCardModel(kCom1, platform::UartModel::Uart8250B);
    PortRecord* p = nullptr;
    PortOpen(p, 0, 2400, ParityNone, 8, 1, 100, 100, PortOptDefaults);
    ASSERT_EQ(CommError, 0);
    // Detection during the open has to set this mark; the two bytes received afterwards show that
    // the interrupt handler still empties the receiver of a port so marked.
    EXPECT_TRUE(p->Is8250B);
    Receive("hi");
    EXPECT_EQ(p->InCount, 2);
}

TEST_F(UartDriverTest, FifoIsKeptAsFound) {
    for (bool fifoOn : {false, true}) {
        SetUp();
        line = Attach(1);
        Poke(kCom1, uart::FCR, fifoOn ? uart::FCR_ENABLE_FIFO | uart::FCR_TRIGGER_4 : 0);
        PortRecord* p = nullptr;
        PortOpenAsIs(p, 0, 100, 100);
        ASSERT_EQ(CommError, 0);
        // FCR can only be written. A read at the same address gives IIR, whose top two bits tell
        // whether the FIFO is on, so the state is checked there.
        const uint8_t fifoBits = Reg(kCom1, uart::IIR) & uart::IIR_FIFO_MASK;
        EXPECT_EQ(fifoBits, fifoOn ? uart::IIR_FIFO_ENABLED : uart::IIR_FIFO_NONE) << fifoOn;
        // The FIFO state found is what a restoring close puts back.
        Poke(kCom1, uart::FCR, fifoOn ? 0 : uart::FCR_ENABLE_FIFO);
        PortClose(p);
        EXPECT_EQ(Reg(kCom1, uart::IIR) & uart::IIR_FIFO_MASK,
                  fifoOn ? uart::IIR_FIFO_ENABLED : uart::IIR_FIFO_NONE)
            << fifoOn;
        TearDown();
    }
}

// Reads which interrupts a controller still has in service. OCW3 selects what the next read of the
// command port returns; the second write goes back to the request register, so later readers of
// that port find the usual selection.
uint8_t InService(uint16_t commandPort) {
    platform::IoWrite(commandPort, uart::PIC_OCW3_READ_ISR);
    const uint8_t isr = platform::IoRead(commandPort);
    platform::IoWrite(commandPort, uart::PIC_OCW3_READ_IRR);
    return isr;
}

TEST_F(UartDriverTest, Irq10UsesTheSecondControllerAndTheCascade) {
    line = Attach(1);
    platform::SetCardIrq(kCom1, 10);
    // The base is given as 0, yet the traffic below runs through COM1's card: a zero leaves the
    // stored base in place. IRQ 8 to 15 sit at vectors 70h to 77h, hence 72h for IRQ 10.
    PortSetComDefaults(0, 0, 10, 0x72);
    ASSERT_EQ(CommError, 0);
    // Both lines masked beforehand, so the open has to unmask them itself.
    platform::IoWrite(uart::PIC1_DATA, platform::IoRead(uart::PIC1_DATA) | 0x04);
    platform::IoWrite(uart::PIC2_DATA, 0xFF);
    PortRecord* p = nullptr;
    PortOpen(p, 0, 9600, ParityNone, 8, 1, 100, 100, PortOptDefaults);
    ASSERT_EQ(CommError, 0);
    EXPECT_EQ(p->Irq, 10);
    EXPECT_EQ(p->Vector, 0x72);
    EXPECT_TRUE(p->Options & PortOptHighIrq);
    // The same mask, 04h, means two things: on the second controller bit 2 is IRQ 10 (10 - 8), on
    // the first it is IRQ 2, the cascade through which the second one reports.
    EXPECT_EQ(platform::IoRead(uart::PIC2_DATA) & 0x04, 0) << "IRQ 10 unmasked";
    EXPECT_EQ(platform::IoRead(uart::PIC1_DATA) & 0x04, 0) << "cascade unmasked";
    EXPECT_EQ(platform::GetVector(0x72), UartEntryRoutine(1));

    Receive("ring");
    PortWriteChar(p, 'o');
    PortWriteChar(p, 'k');
    Pump();
    EXPECT_EQ(p->InCount, 4);
    EXPECT_EQ(line->TakeSent(), "ok");
    // An interrupt from the second controller needs an end-of-interrupt at both. A bit left in
    // service would hold back further interrupts of the same or lower priority.
    EXPECT_EQ(InService(uart::PIC2_CMD), 0) << "every interrupt ended at A0h";
    EXPECT_EQ(InService(uart::PIC1_CMD), 0) << "and at 20h";

    // The high-IRQ option describes how the port is wired and is not the caller's to clear. It
    // must outlast even a clear of all bits, and the close below still masks IRQ 10 at the second
    // controller.
    PortClearOptions(p, 0xFFFF);
    EXPECT_TRUE(p->Options & PortOptHighIrq);
    PortClose(p);
    EXPECT_EQ(platform::IoRead(uart::PIC2_DATA) & 0x04, 0x04) << "masked again at close";
}

TEST_F(UartDriverTest, IrqsAboveFifteenAndBadIndexesAreRefused) {
    struct Case {
        uint8_t index, irq;
        uint16_t error;
    };
    // A refused call must leave the table alone, so entry 0 is read back after each one, also when
    // the bad index was another. IRQ 16 is the first number past the two controllers' fifteen.
    const Case cases[] = {{0, 16, CommBadIrq}, {0, 255, CommBadIrq}, {8, 4, CommBadComIndex},
                          {200, 0, CommBadComIndex}};
    for (const Case& c : cases) {
        PortSetComDefaults(c.index, 0x2E0, c.irq, 0x0D);
        EXPECT_EQ(CommError, c.error) << int(c.index) << "/" << int(c.irq);
        EXPECT_EQ(UartComDefault(0).Base, kCom1);
        EXPECT_EQ(UartComDefault(0).Irq, 4);
        EXPECT_EQ(UartComDefault(0).Vector, 0x0C);
    }
    for (uint8_t index : {uint8_t{8}, uint8_t{255}}) {
        // The free heap is compared before and after, so a record or buffer allocated ahead of the
        // index check and then forgotten would show.
        const uint32_t heapBefore = platform::HeapMemAvail();
        PortRecord* p = nullptr;
        PortOpen(p, index, 9600, ParityNone, 8, 1, 100, 100, PortOptDefaults);
        EXPECT_EQ(CommError, CommBadComIndex);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
    }
}

TEST_F(UartDriverTest, NothingAnsweringAtTheBaseFailsWithNothingAllocated) {
    line = Attach(1);
    const uint32_t heapBefore = platform::HeapMemAvail();
    // An address without a card reads as FFh, which the open must not take for a UART. IRQ and
    // vector are passed as 0 because the open is to fail before they matter.
    PortSetComDefaults(0, 0x2E0, 0, 0);  // no card sits there
    PortRecord* p = nullptr;
    PortOpenAsIs(p, 0, 2148, 4096);
    EXPECT_EQ(CommError, CommNoUart);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
    EXPECT_EQ(PortTableSlot(1), nullptr);
    // An empty card slot answers FFh as well.
    PortSetComDefaults(0, kCom1, 0, 0);
    platform::SetCardModel(kCom1, platform::UartModel::None);
    PortOpen(p, 0, 9600, ParityNone, 8, 1, 100, 100, PortOptDefaults);
    EXPECT_EQ(CommError, CommNoUart);
    EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
}

TEST_F(UartDriverTest, AHostLineThatCannotBeOpenedIsNoUart) {
    // COM2 names the host device behind port index 1. It is unset straight after the open so that
    // the setting does not reach later tests.
    setenv("COM2", "/nonexistent/ttyPelzo", 1);
    const uint32_t heapBefore = platform::HeapMemAvail();
    PortRecord* p = nullptr;
    PortOpenAsIs(p, 1, 100, 100);
    unsetenv("COM2");
    EXPECT_EQ(CommError, CommNoUart);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
}

TEST_F(UartDriverTest, AFailedFormatAtOpenLeavesNoTrace) {
    line = Attach(1);
    const uint32_t heapBefore = platform::HeapMemAvail();
    const platform::InterruptHandler before = platform::GetVector(0x0C);
    PortRecord* p = nullptr;
    // The chip answers and 300000 baud is above the top rate of 115200, so the format alone is at
    // fault. Whatever the open had taken by then, memory, table slot or the vector of IRQ 4 (0Ch),
    // has to be given back.
    PortOpen(p, 0, 300000, ParityNone, 8, 1, 100, 100, PortOptDefaults);
    EXPECT_EQ(CommError, Reported(CommBadBaud));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
    EXPECT_EQ(PortTableSlot(1), nullptr);
    EXPECT_EQ(platform::GetVector(0x0C), before);
    PortOpen(p, 0, 9600, ParityNone, 8, 1, 100, 100, PortOptDefaults);
    EXPECT_EQ(CommError, 0);
    // The second open gets slot 1 again, which it could not if the failed one still held it.
    EXPECT_EQ(p->Slot, 1) << "slot and entry were freed";
}

TEST_F(UartDriverTest, OpenOptionsSetTheLines) {
    struct Case {
        uint16_t options;
        bool raised;
    };
    for (const Case& c : {Case{PortOptDefaults, true}, Case{PortOptDefaults & ~PortOptRaiseLines, false}}) {
        SetUp();
        line = Attach(1);
        PortRecord* p = nullptr;
        PortOpen(p, 0, 9600, ParityNone, 8, 1, 100, 100, c.options);
        ASSERT_EQ(CommError, 0);
        Pump();
        EXPECT_EQ(line->Dtr(), c.raised);
        EXPECT_EQ(line->Rts(), c.raised);
        // The options are kept exactly as passed: at IRQ 4 the open has no reason to add the
        // high-IRQ bit.
        EXPECT_EQ(p->Options, c.options);
        TearDown();
    }
}

TEST_F(UartDriverTest, CloseRestoresOrKeepsTheUartAsTheOptionsSay) {
    struct Case {
        const char* name;
        uint16_t clear;
        bool lcrRestored;
        bool linesKept;
    };
    // The second column lists the options taken away from the defaults, so "restore only" is the
    // row that clears PortOptDropLines. The last two columns say what must then be true after the
    // close.
    const Case cases[] = {
        {"all defaults: restore and drop", 0, true, false},
        {"door: keep format and lines", PortOptRestoreUart | PortOptDropLines, false, true},
        {"restore only", PortOptDropLines, true, true},
        {"drop only", PortOptRestoreUart, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        line = Attach(1);
        // An empty handler whose address serves as a marker: the close has to put this very
        // routine back at vector 0Ch, whatever the options say about the UART.
        const platform::InterruptHandler bios = [] {};
        platform::SetVector(0x0C, bios);
        Poke(kCom1, uart::LCR, 0x1B);  // 8E1 at the BIOS's divisor
        Poke(kCom1, uart::MCR, uart::MCR_DTR);
        PortRecord* p = nullptr;
        PortOpenAsIs(p, 0, 100, 100);
        ASSERT_EQ(CommError, 0);
        PortClearOptions(p, c.clear);
        // This format differs from the one found in divisor, data bits, parity and stop bits, so a
        // restored register cannot be mistaken for a kept one: divisor 48 against 12.
        PortSetFormat(p, 2400, ParityNone, 7, 2);
        PortSetLines(p, true, true);
        const uint8_t setLcr = Reg(kCom1, uart::LCR);
        PortClose(p);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(platform::GetVector(0x0C), bios) << c.name;
        const uint8_t mcr = Reg(kCom1, uart::MCR);
        // OUT2 connects the UART's interrupt to the bus on a PC. It has to be off after every kind
        // of close, because the handler that would answer is gone.
        EXPECT_EQ(mcr & uart::MCR_OUT2, 0) << c.name;
        EXPECT_EQ(Reg(kCom1, uart::LCR), c.lcrRestored ? 0x1B : setLcr) << c.name;
        if (c.lcrRestored) EXPECT_EQ(Divisor(kCom1), 12) << c.name;
        else EXPECT_EQ(Divisor(kCom1), 48) << c.name;
        Pump();
        if (c.linesKept) {
            EXPECT_TRUE(line->Dtr()) << c.name;
            // The snapshot's MCR had RTS low: a restoring close puts that back.
            EXPECT_EQ(line->Rts(), !c.lcrRestored) << c.name;
        } else {
            // Dropping wins over restoring. With all defaults the snapshot has DTR on, and still
            // the register must end at 0.
            EXPECT_EQ(mcr, 0) << c.name;
            EXPECT_FALSE(line->Dtr()) << c.name;
            EXPECT_FALSE(line->Rts()) << c.name;
        }
        TearDown();
    }
}

TEST_F(UartDriverTest, RestoringASnapshotLeavesTheLineStateAlone) {
    // A snapshot taken while a break was on: putting the divisor back must not
    // end that break and start a new one on the way.
    line = Attach(1);
    // The break bit is 40h, so the register holds 5Bh. To keep the break unbroken, each line
    // control value written on the way to the divisor needs that bit as well, for instance DBh
    // with DLAB added.
    Poke(kCom1, uart::LCR, static_cast<uint8_t>(0x1B | uart::LCR_SBC));
    PortRecord* p = nullptr;
    PortOpenAsIs(p, 0, 100, 100);
    ASSERT_EQ(CommError, 0);
    ASSERT_EQ(p->Snapshot.Lcr, 0x1B | uart::LCR_SBC);
    ASSERT_TRUE(line->BreakOn());
    // The count tells an undisturbed break from one that was ended and begun again; BreakOn alone
    // is true in both cases.
    const int breaks = line->Breaks();
    PortRestoreSnapshot(p, p->Snapshot);
    Pump();
    EXPECT_TRUE(line->BreakOn());
    EXPECT_EQ(line->Breaks(), breaks);
    EXPECT_EQ(Reg(kCom1, uart::LCR), 0x1B | uart::LCR_SBC);
    EXPECT_EQ(Divisor(kCom1), p->Snapshot.Dll | (p->Snapshot.Dlm << 8));
}

TEST_F(UartDriverTest, AFullInputRingCountsOverflows) {
    PortRecord* p = OpenCom1(10, 10);
    // Fifteen bytes meet a ring of ten: the first ten stay and the last five are dropped and
    // counted, so older input is never overwritten.
    Receive("0123456789ABCDE");
    EXPECT_EQ(p->InCount, 10);
    EXPECT_EQ(p->Overflows, 5);
    char c = 0;
    PortReadChar(p, c);
    // The overflow is reported along with a valid byte, so a caller must not throw the byte away
    // on this error. Reporting it also resets the counter, and the next read is clean.
    EXPECT_EQ(c, '0');
    EXPECT_EQ(CommError, CommBufferFull + CommReportedOffset);
    EXPECT_EQ(p->Overflows, 0);
    PortReadChar(p, c);
    EXPECT_EQ(c, '1');
    EXPECT_EQ(CommError, 0);
}

TEST_F(UartDriverTest, LineErrorsAreReportedOverrunBeforeParityBeforeFraming) {
    struct Case {
        uint8_t errors;  // platform::LineError bits on the byte
        uint16_t reported;
    };
    const Case cases[] = {
        {platform::kLineOverrun | platform::kLineParityError | platform::kLineFramingError, Reported(CommOverrun)},
        {platform::kLineParityError | platform::kLineFramingError, Reported(CommParityError)},
        {platform::kLineFramingError, Reported(CommFramingError)},
        {platform::kLineParityError, Reported(CommParityError)},
        {0, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        // The line of the previous turn is let go before OpenCom1 supplies the one for this turn.
        line.reset();
        PortRecord* p = OpenCom1(10, 10);
        // Several errors on one byte yield one report, the first in the order overrun, parity,
        // framing. The read of "n" afterwards shows that the lesser ones are not kept back for
        // later.
        line->SendByte('e', k.errors);
        Pump();
        ASSERT_EQ(p->InCount, 1);
        char c = 0;
        PortReadChar(p, c);
        EXPECT_EQ(c, 'e') << "the byte is delivered in every case";
        EXPECT_EQ(CommError, k.reported) << std::hex << int(k.errors);
        Receive("n");
        PortReadChar(p, c);
        EXPECT_EQ(CommError, 0) << "the three error bits were cleared together";
        TearDown();
    }
}

TEST_F(UartDriverTest, ALineErrorGoesBeforeDroppedInput) {
    PortRecord* p = OpenCom1(10, 10);
    Receive("0123456789");
    // The ring is already full, so the byte itself is lost, but its framing error is still
    // remembered. The two conditions come out one per read: framing first, then the full buffer,
    // then nothing.
    line->SendByte('x', platform::kLineFramingError);
    Pump();
    EXPECT_EQ(p->Overflows, 1);
    char c = 0;
    PortReadChar(p, c);
    EXPECT_EQ(CommError, Reported(CommFramingError));
    PortReadChar(p, c);
    EXPECT_EQ(CommError, Reported(CommBufferFull));
    PortReadChar(p, c);
    EXPECT_EQ(CommError, 0);
}

// What the BIOS says of the machine: the model byte, and the model and submodel in the
// configuration table if there is one. The two sources may disagree, and some rows rely on that.
struct Bios {
    uint8_t modelByte;
    bool table;
    uint8_t model, submodel;
    bool ps2;
};
// The last three rows carry table model F8h, which passes in the fourth row, and each spoils one
// other condition: the model byte, the presence of the table, or bit 7 of the submodel.
const Bios kMachines[] = {
    {0xFC, true, 0xFC, 0x01, false},  // PC/AT
    {0xFC, true, 0xFC, 0x04, true},   // PS/2 model 50
    {0xFC, true, 0xFC, 0x03, false},
    {0xF8, true, 0xF8, 0x00, true},   // PS/2 model 80
    {0xFE, true, 0xF8, 0x00, false},  // XT-class model byte
    {0xFC, false, 0xF8, 0x00, false}, // no configuration table
    {0xFC, true, 0xF8, 0x80, false},  // submodel with bit 7
};

TEST_F(UartDriverTest, IsPs2MachineFollowsTheBios) {
    for (const Bios& b : kMachines) {
        platform::SetBiosIdentity(b.modelByte, b.table, b.model, b.submodel, 0);
        EXPECT_EQ(IsPs2Machine(), b.ps2) << std::hex << int(b.modelByte) << " " << int(b.model)
                                         << "/" << int(b.submodel);
    }
}

TEST_F(UartDriverTest, Com3AndCom4TakeTheirMachinesAddresses) {
    struct Case {
        bool ps2;
        uint8_t index;
        ComDefault expected;
    };
    // Index 2 is COM3 and 3 is COM4. The vector is 8 plus the IRQ, so IRQ 3 gives 0Bh. Rows for an
    // ordinary machine follow PS/2 rows, so SetUp has to have put the BIOS identity back.
    const Case cases[] = {
        {true, 2, {0x3220, 3, 0x0B}},  {false, 2, {0x3E8, 4, 0x0C}},
        {true, 3, {0x3228, 3, 0x0B}},  {false, 3, {0x2E8, 3, 0x0B}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.ps2) platform::SetBiosIdentity(0xF8, true, 0xF8, 0x00, 0);
        // A stale setting for the index is overwritten at the open.
        PortSetComDefaults(c.index, 0x2E0, 5, 0x0D);
        // The card is placed only where the machine's table says, so the open finds a UART there
        // only if it ignored the stale 2E0h.
        platform::PlaceCard(c.expected.Base, c.index + 1);
        platform::SetCardIrq(c.expected.Base, c.expected.Irq);
        line = Attach(c.index + 1);
        PortRecord* p = nullptr;
        PortOpenAsIs(p, c.index, 100, 100);
        ASSERT_EQ(CommError, 0) << int(c.index) << " ps2 " << c.ps2;
        EXPECT_EQ(p->BaseAddress, c.expected.Base);
        EXPECT_EQ(p->Irq, c.expected.Irq);
        EXPECT_EQ(p->Vector, c.expected.Vector);
        Receive("3");
        EXPECT_EQ(p->InCount, 1) << "the handler serves the port at its IRQ";
        TearDown();
    }
}

TEST_F(UartDriverTest, BreakLastsOneCharacter) {
    PortRecord* p = OpenCom1();
    const uint8_t lcr = Reg(kCom1, uart::LCR);
    PortBreak(p);
    EXPECT_EQ(CommError, 0);
    Pump();
    // One break, already over, and line control as before: a break bit left set would hold the
    // line down for good.
    EXPECT_EQ(line->Breaks(), 1);
    EXPECT_FALSE(line->BreakOn());
    EXPECT_EQ(Reg(kCom1, uart::LCR), lcr);
}

TEST_F(UartDriverTest, LineStatusReadsTheRegister) {
    PortRecord* p = OpenCom1();
    const uint8_t lsr = PortLineStatus(p);
    // Nothing has been sent, so the transmitter must report itself empty. The value read is also
    // stored in the record.
    EXPECT_TRUE(lsr & uart::LSR_THRE);
    EXPECT_EQ(p->LineStatus, lsr);
}

}  // namespace
