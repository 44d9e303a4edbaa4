// The virtual serial card at register level: what a UART driver relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hw/pic_8259.h"
#include "hw/uart_16550.h"
#include "support/memory_line.h"
#include "support/machine_control.h"
#include "platform/pc/machine.h"
#include "platform/pump/port_line.h"
#include "support/case_name.h"
#include "support/free_port.h"

namespace {

using namespace uart;
using platform::IoRead;
using platform::IoWrite;

constexpr uint16_t kCom1 = 0x3F8;

// Each test starts from a reset machine with a memory line on port 1, and `far` is the other end
// of that line. In and Out work without a call to OpenPortLine, while IoRead on the same port
// gives FFh until the line is open. A test about an unopened port must therefore use IoRead and
// IoWrite first.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineReset();
        // Only the line is attached here and no register is touched, so a test can still choose
        // the chip model or look at the port before its line is open.
        far = platform::AttachMemoryLine(1);
    }
    void TearDown() override { platform::MachineReset(); }

    uint8_t In(uint16_t reg) { return platform::CardIn(kCom1, reg); }
    void Out(uint16_t reg, uint8_t v) { platform::CardOut(kCom1, reg, v); }
    // Drops the FIFO bits 7:6, so the same comparison holds with the FIFO on or off. The read has
    // a side effect: when it shows the transmitter cause it also clears it, so a second call can
    // give a different answer.
    uint8_t IirId() { return In(IIR) & (IIR_ID_MASK | IIR_NO_INT); }
    // Also empties both FIFOs, so it has to come before the far end sends anything the test wants
    // to read.
    void FifoOn(uint8_t trigger) { Out(FCR, FCR_ENABLE_FIFO | FCR_CLEAR_RCVR | FCR_CLEAR_XMIT | trigger); }

    std::shared_ptr<platform::MemoryLineEnd> far;
};

TEST_F(CardTest, PassesThePresenceTestsADriverMakes) {
    EXPECT_EQ(In(IER) & 0xF0, 0);
    EXPECT_EQ(In(IIR) & 0x30, 0);
    EXPECT_EQ(In(MCR) & 0xE0, 0);
    Out(IER, 0xFF);
    EXPECT_EQ(In(IER), IER_MASK);  // only the four enable bits exist
    Out(IER, 0);
    EXPECT_EQ(In(IER), 0);
}

// All four causes are made pending together, then each is removed by its own register access: LSR,
// RBR, IIR itself, MSR. The order of the reads is the test; moving one would uncover a different
// cause.
TEST_F(CardTest, IirReportsTheHighestPendingCauseFirst) {
    Out(MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    Out(IER, IER_RDI | IER_THRI | IER_RLSI | IER_MSI);
    // One byte raises two causes, line status for the parity error and received data for the byte
    // itself.
    far->SendByte('x', platform::kLineParityError);
    far->SetCts(false);
    platform::MachinePoll();
    // Line status, then received data, then transmitter empty, then modem status.
    EXPECT_EQ(IirId(), IIR_RLSI);
    // This read is also what clears the line status cause and lets received data show next.
    EXPECT_EQ(In(LSR) & LSR_PE, LSR_PE);
    EXPECT_EQ(IirId(), IIR_RDI);
    EXPECT_EQ(In(RBR), 'x');
    EXPECT_EQ(IirId(), IIR_THRI);  // this read clears the transmitter cause
    EXPECT_EQ(IirId(), IIR_MSI);
    EXPECT_EQ(In(MSR) & MSR_DCTS, MSR_DCTS);
    EXPECT_EQ(IirId(), IIR_NO_INT);
}

TEST_F(CardTest, TransmitterEmptyCauseRisesAndIsCleared) {
    // Enabling the interrupt with THR empty raises the cause at once.
    Out(IER, IER_THRI);
    EXPECT_EQ(IirId(), IIR_THRI);
    EXPECT_EQ(IirId(), IIR_NO_INT) << "reading IIR while it shows THRE clears it";
    // Writing THR clears it too; it comes back once the byte has gone.
    Out(IER, 0);
    // The IIR reads above cleared the cause, so it is raised afresh here for the THR write to
    // clear.
    Out(IER, IER_THRI);
    Out(THR, 'a');
    EXPECT_EQ(far->TakeSent(), "a");
    // This read clears the cause once more, so the one seen at the end can only come from
    // switching the enable on again.
    EXPECT_EQ(IirId(), IIR_THRI);
    // Switching the enable off and on again re-raises it (the driver's kick).
    Out(IER, 0);
    EXPECT_EQ(IirId(), IIR_NO_INT);
    Out(IER, IER_THRI);
    EXPECT_EQ(IirId(), IIR_THRI);
}

TEST_F(CardTest, ReceivedDataCauseStaysWhileTheFifoHoldsAByte) {
    Out(IER, IER_RDI);
    far->Send("ab");
    platform::MachinePoll();
    EXPECT_EQ(IirId(), IIR_RDI);  // no FIFO yet: one byte held, the line keeps the rest
    EXPECT_EQ(far->Waiting(), 1u);
    EXPECT_EQ(In(RBR), 'a');
    EXPECT_EQ(IirId(), IIR_RDI);
    // There is no MachinePoll since 'a' was read: emptying RBR made room, and the register
    // accesses alone brought 'b' in from the line.
    EXPECT_EQ(In(RBR), 'b');
    EXPECT_EQ(In(LSR) & LSR_DR, 0);
    EXPECT_EQ(IirId(), IIR_NO_INT);
}

// `level` is the number of bytes at which `fcrBits` makes the FIFO raise the data cause.
struct TriggerCase {
    const char* name;
    uint8_t fcrBits;
    int level;
};

class CardTriggerTest : public CardTest, public ::testing::WithParamInterface<TriggerCase> {};

// For level 4, three bytes must give only the time-out cause; after they are drained, four bytes
// must give the data cause. Level 1 has no count below it except zero, so its first half is
// skipped.
TEST_P(CardTriggerTest, DataCauseAtTheTriggerLevelTimeOutBelowIt) {
    const TriggerCase& c = GetParam();
    FifoOn(c.fcrBits);
    Out(IER, IER_RDI);
    // One byte short of the trigger: no data cause, only the character
    // time-out once nothing more comes.
    if (c.level > 1) {
        far->Send(std::string(static_cast<std::size_t>(c.level - 1), 'x'));
        platform::MachinePoll();
        EXPECT_EQ(IirId(), IIR_TIMEOUT);
        EXPECT_EQ(IIR_TIMEOUT & 0x06, 0x04) << "a driver serves it as received data";
        // Empties the FIFO, which ends the time-out cause and makes the next burst count from
        // zero. With three bytes left over, a burst of four would pass the trigger early and prove
        // nothing about the level.
        for (int i = 0; i < c.level - 1; ++i) In(RBR);
        EXPECT_EQ(IirId(), IIR_NO_INT);
    }
    far->Send(std::string(static_cast<std::size_t>(c.level), 'y'));
    platform::MachinePoll();
    EXPECT_EQ(IirId(), IIR_RDI);
}

INSTANTIATE_TEST_SUITE_P(Levels, CardTriggerTest,
                         ::testing::Values(TriggerCase{"OneByte", FCR_TRIGGER_1, 1},
                                           TriggerCase{"FourBytes", FCR_TRIGGER_4, 4},
                                           TriggerCase{"EightBytes", FCR_TRIGGER_8, 8},
                                           TriggerCase{"FourteenBytes", FCR_TRIGGER_14, 14}),
                         support::CaseName());

// Of 20 bytes the FIFO takes 16 and 4 stay on the line. Each RBR read frees a place, so data ready
// stays set until all 20 have been read, without another poll.
TEST_F(CardTest, FifoTakesSixteenBytesAndTheHostKeepsTheRest) {
    FifoOn(FCR_TRIGGER_14);
    far->Send(std::string(20, 'z'));
    platform::MachinePoll();
    EXPECT_EQ(far->Waiting(), 4u);
    int got = 0;
    while (In(LSR) & LSR_DR) {
        In(RBR);
        ++got;
    }
    EXPECT_EQ(got, 20) << "the rest came in as room was made";
    EXPECT_EQ(In(LSR) & LSR_OE, 0) << "the host never overruns the card";
}

// Pairs an error flag given with a byte on the line side with the LSR bit a driver must see for
// it.
struct ErrorCase {
    const char* name;
    uint8_t lineError;
    uint8_t lsrBit;
};

class CardErrorTest : public CardTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CardErrorTest, LsrShowsTheErrorUntilRead) {
    FifoOn(FCR_TRIGGER_1);
    far->SendByte('q', GetParam().lineError);
    platform::MachinePoll();
    uint8_t lsr = In(LSR);
    // The whole group of error bits is compared, so the expected bit must be the only one set; a
    // break, for instance, must not show as a framing error too.
    EXPECT_EQ(lsr & LSR_BRK_ERROR_BITS, GetParam().lsrBit);
    EXPECT_EQ(lsr & LSR_FIFOE, LSR_FIFOE);
    EXPECT_EQ(In(LSR) & (LSR_BRK_ERROR_BITS | LSR_FIFOE), 0) << "reading LSR clears them";
    EXPECT_EQ(In(RBR), 'q');
}

INSTANTIATE_TEST_SUITE_P(Errors, CardErrorTest,
                         ::testing::Values(ErrorCase{"Parity", platform::kLineParityError, LSR_PE},
                                           ErrorCase{"Framing", platform::kLineFramingError, LSR_FE},
                                           ErrorCase{"Break", platform::kLineBreak, LSR_BI},
                                           ErrorCase{"Overrun", platform::kLineOverrun, LSR_OE}),
                         support::CaseName());

// The error bits of LSR describe the byte at the top of the FIFO, while LSR_FIFOE covers the bytes
// behind it. Reading '1' moves '2' up, and only then does its framing error show.
TEST_F(CardTest, ErrorOfALaterByteShowsWhenItReachesTheTop) {
    FifoOn(FCR_TRIGGER_14);
    far->SendByte('1');
    far->SendByte('2', platform::kLineFramingError);
    platform::MachinePoll();
    uint8_t lsr = In(LSR);
    EXPECT_EQ(lsr & LSR_FE, 0);
    EXPECT_EQ(lsr & LSR_FIFOE, LSR_FIFOE) << "an error somewhere in the FIFO";
    EXPECT_EQ(In(RBR), '1');
    EXPECT_EQ(In(LSR) & LSR_FE, LSR_FE);
}

// One modem input is driven from `from` to `to` through the setter `set`; `status` is its level
// bit in MSR and `delta` the change bit expected.
struct ModemCase {
    const char* name;
    void (platform::MemoryLineEnd::*set)(bool);
    bool from, to;
    uint8_t status, delta;  // delta 0: no change reported
};

class CardModemTest : public CardTest, public ::testing::WithParamInterface<ModemCase> {};

TEST_P(CardModemTest, MsrFollowsTheLineWithDeltasClearedByRead) {
    const ModemCase& c = GetParam();
    (far.get()->*c.set)(c.from);
    platform::MachinePoll();
    // Discards any change bits left by setting the starting level, so that only the second step is
    // measured.
    In(MSR);
    (far.get()->*c.set)(c.to);
    Out(IER, IER_MSI);
    platform::MachinePoll();
    EXPECT_EQ(IirId(), c.delta ? IIR_MSI : IIR_NO_INT);
    uint8_t msr = In(MSR);
    EXPECT_EQ(msr & MSR_ANY_DELTA, c.delta);
    EXPECT_EQ(msr & c.status, c.to ? c.status : 0);
    EXPECT_EQ(In(MSR) & MSR_ANY_DELTA, 0);
}

// RI differs from the other inputs: only its fall from on to off is reported, as MSR_TERI. Its
// rise changes the level bit but sets no delta and raises no interrupt.
INSTANTIATE_TEST_SUITE_P(
    Lines, CardModemTest,
    ::testing::Values(ModemCase{"CtsDrop", &platform::MemoryLineEnd::SetCts, true, false, MSR_CTS, MSR_DCTS},
                      ModemCase{"DsrDrop", &platform::MemoryLineEnd::SetDsr, true, false, MSR_DSR, MSR_DDSR},
                      ModemCase{"DcdDrop", &platform::MemoryLineEnd::SetDcd, true, false, MSR_DCD, MSR_DDCD},
                      ModemCase{"DcdRise", &platform::MemoryLineEnd::SetDcd, false, true, MSR_DCD, MSR_DDCD},
                      ModemCase{"RiTrailing", &platform::MemoryLineEnd::SetRi, true, false, MSR_RI, MSR_TERI},
                      ModemCase{"RiLeading", &platform::MemoryLineEnd::SetRi, false, true, MSR_RI, 0}),
    support::CaseName());

TEST_F(CardTest, LoopbackTurnsTheCardOnItself) {
    Out(MCR, MCR_LOOP | MCR_DTR | MCR_OUT2);
    EXPECT_FALSE(far->Dtr()) << "outputs are held inactive in loopback";
    Out(THR, 'L');
    EXPECT_EQ(In(RBR), 'L');
    EXPECT_EQ(far->TakeSent(), "") << "nothing leaves the card";
    // RTS and OUT1 were not set in MCR, so their loopback partners CTS and RI must read low.
    uint8_t msr = In(MSR);
    EXPECT_EQ(msr & (MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD), MSR_DSR | MSR_DCD);  // DTR->DSR, OUT2->DCD
    Out(MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(far->Dtr());
    EXPECT_TRUE(far->Rts());
}

TEST_F(CardTest, DivisorLatchAndScratchHoldTheirValues) {
    // With DLAB set, the first two registers are the divisor latch instead of THR/RBR and IER. The
    // later LCR write has bit 7 clear and so switches them back.
    Out(LCR, LCR_DLAB);
    Out(DLL, 0x17);
    Out(DLM, 0x04);
    EXPECT_EQ(In(DLL), 0x17);
    EXPECT_EQ(In(DLM), 0x04);
    Out(LCR, 0x1B);
    EXPECT_EQ(In(LCR), 0x1B);
    Out(SCR, 0x5A);
    EXPECT_EQ(In(SCR), 0x5A);
}

TEST_F(CardTest, FormatReachesTheLineOnlyWhenTheDivisorChangeIsDone) {
    Out(LCR, LCR_DLAB);
    Out(DLL, 12);
    Out(DLM, 0);
    EXPECT_EQ(far->FormatChanges(), 0) << "not mid-way, with DLAB set";
    // Clearing DLAB completes the change, and the line gets divisor and format together: 115200 /
    // 12 = 9600 baud, 7 data bits, even parity, 2 stop bits.
    Out(LCR, LCR_WLEN7 | LCR_PARITY | LCR_EPAR | LCR_STOP);
    platform::LineFormat f = far->Format();
    EXPECT_EQ(f.baud, 9600u);
    EXPECT_EQ(f.dataBits, 7);
    EXPECT_EQ(f.parity, 'E');
    EXPECT_EQ(f.stopBits, 2);
    // Reading the divisor back and restoring LCR changes nothing on the host.
    int before = far->FormatChanges();
    uint8_t l = In(LCR);
    Out(LCR, LCR_DLAB);
    In(DLL);
    In(DLM);
    Out(LCR, l);
    EXPECT_EQ(far->FormatChanges(), before);
}

TEST_F(CardTest, StartsWithTheFormatTheLineHas) {
    platform::MachineReset();
    far = platform::AttachMemoryLine(1);
    // Reported before the first register access, so the card finds this format when its registers
    // are first read.
    far->SetReportedFormat({.baud = 38400, .dataBits = 7, .parity = 'O', .stopBits = 1});
    EXPECT_EQ(In(LCR), LCR_WLEN7 | LCR_PARITY);
    Out(LCR, LCR_WLEN7 | LCR_PARITY | LCR_DLAB);
    // 115200 / 38400 = 3. Odd parity shows above as LCR_PARITY without LCR_EPAR.
    EXPECT_EQ(In(DLL), 3);
    Out(LCR, LCR_WLEN7 | LCR_PARITY);
    EXPECT_EQ(far->FormatChanges(), 0);
}

TEST_F(CardTest, BreakAndModemOutputsReachTheLine) {
    Out(LCR, LCR_WLEN8 | LCR_SBC);
    EXPECT_TRUE(far->BreakOn());
    Out(LCR, LCR_WLEN8);
    EXPECT_FALSE(far->BreakOn());
    EXPECT_EQ(far->Breaks(), 1);
    Out(MCR, MCR_RTS | MCR_OUT2);
    EXPECT_FALSE(far->Dtr());
    EXPECT_TRUE(far->Rts());
    Out(MCR, 0);
    EXPECT_FALSE(far->Rts());
}

TEST_F(CardTest, TransmitterEmptiesOnlyAsTheHostTakesBytes) {
    far->SetWriteRoom(0);
    Out(THR, 'h');
    uint8_t lsr = In(LSR);
    EXPECT_EQ(lsr & LSR_THRE, LSR_THRE) << "THR empties into the line side";
    EXPECT_EQ(lsr & LSR_TEMT, 0) << "but the byte has not left";
    far->SetWriteRoom(10);
    // The LSR read itself moves the waiting byte out to the line; no poll is needed once there is
    // room.
    EXPECT_EQ(In(LSR) & LSR_TEMT, LSR_TEMT);
    EXPECT_EQ(far->TakeSent(), "h");
}

TEST_F(CardTest, AHungUpLineStillDrainsTheTransmitter) {
    // With no room nothing could leave in the normal way, so the empty transmitter below is due to
    // the hang-up. Without that, a driver waiting for TEMT after losing its caller would never
    // finish.
    far->SetWriteRoom(0);
    far->HangUp();
    for (char c : std::string("gone")) Out(THR, static_cast<uint8_t>(c));
    EXPECT_EQ(In(LSR) & LSR_TEMT, LSR_TEMT);
    EXPECT_EQ(In(MSR) & MSR_DCD, 0);
}

TEST_F(CardTest, Out2GatesTheInterruptToThe8259) {
    // Selects the interrupt request register for the reads of this port that follow; bit 4 there
    // is IRQ 4.
    IoWrite(PIC1_CMD, PIC_OCW3_READ_IRR);
    Out(IER, IER_THRI);  // a cause is pending
    EXPECT_EQ(IoRead(PIC1_CMD) & (1 << 4), 0) << "OUT2 low: nothing reaches IRQ 4";
    Out(MCR, MCR_OUT2);
    EXPECT_NE(IoRead(PIC1_CMD) & (1 << 4), 0);
    // The transmitter cause is still pending because nothing has read IIR, so only the loopback
    // bit can take the request away.
    Out(MCR, MCR_OUT2 | MCR_LOOP);
    EXPECT_EQ(IoRead(PIC1_CMD) & (1 << 4), 0) << "in loopback OUT2 stays inside the chip";
}

struct ModelCase {
    const char* name;
    platform::UartModel model;
    uint8_t fifoBits;   // IIR bits 7:6 after FCR C1h
    bool scratch;
};

class CardModelTest : public CardTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(CardModelTest, ActsAsTheChipItCarries) {
    platform::SetCardModel(kCom1, GetParam().model);
    Out(SCR, 0xF0);
    // Compares two truths: a chip with a scratch register must return the value, and one without
    // must not.
    EXPECT_EQ(In(SCR) == 0xF0, GetParam().scratch);
    Out(FCR, 0xC1);
    EXPECT_EQ(In(IIR) & IIR_FIFO_MASK, GetParam().fifoBits);
    Out(FCR, 0);
    EXPECT_EQ(In(IIR) & IIR_FIFO_MASK, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, CardModelTest,
    ::testing::Values(ModelCase{"Uart16550A", platform::UartModel::Uart16550A, IIR_FIFO_ENABLED, true},
                      ModelCase{"Uart16550", platform::UartModel::Uart16550, IIR_FIFO_UNUSABLE, true},
                      ModelCase{"Uart16450", platform::UartModel::Uart16450, IIR_FIFO_NONE, true},
                      ModelCase{"Uart8250B", platform::UartModel::Uart8250B, IIR_FIFO_NONE, false}),
    support::CaseName());

TEST_F(CardTest, EmptySlotsAnswerFFh) {
    platform::SetCardModel(kCom1, platform::UartModel::None);
    Out(IER, 0);
    EXPECT_EQ(In(IER), 0xFF);
    EXPECT_EQ(In(LSR), 0xFF);
    EXPECT_EQ(IoRead(0x3220), 0xFF) << "no card at the PS/2 COM3 address";
    // A card whose line cannot be opened is an empty slot too.
    setenv("COM2", "/nonexistent/tty", 1);
    EXPECT_FALSE(platform::OpenPortLine(0x2F8));
    EXPECT_EQ(IoRead(0x2F8 + IER), 0xFF);
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that run later.
    unsetenv("COM2");
}

// The line is the port's: a register access before the port was set up
// finds a card with nothing behind it and opens nothing, and never waits
// (a listening line would wait for its caller).
TEST_F(CardTest, ARegisterAccessNeverOpensTheLine) {
    // IoRead is used on purpose, since it does not open the line.
    EXPECT_EQ(IoRead(kCom1 + IER), 0xFF);
    IoWrite(kCom1 + THR, 'x');
    EXPECT_EQ(IoRead(kCom1 + LSR), 0xFF);
    ASSERT_TRUE(platform::OpenPortLine(kCom1));
    EXPECT_TRUE(platform::OpenPortLine(kCom1)) << "a second set-up keeps the line";
    EXPECT_EQ(In(IER), 0);
    Out(THR, 'y');
    In(LSR);
    // Only 'y' arrives; the 'x' written before the line was open is lost, not kept for later.
    EXPECT_EQ(far->TakeSent(), "y");

    const int port = support::FreePort();
    setenv("COM2", ("listen:" + std::to_string(port)).c_str(), 1);
    EXPECT_EQ(IoRead(0x2F8 + IER), 0xFF);
    IoWrite(0x2F8 + MCR, MCR_DTR);
    unsetenv("COM2");
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection shows that neither the read nor the write on COM2 started listening.
    EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "nobody listens on COM2's port";
    close(s);
}

TEST_F(CardTest, APlacedCardAnswersAtItsBase) {
    auto line3 = platform::AttachMemoryLine(3);
    // The 3 ties this base address to the memory line attached above; without a placed card the
    // same address answers FFh.
    platform::PlaceCard(0x3220, 3);
    ASSERT_TRUE(platform::OpenPortLine(0x3220));
    IoWrite(0x3220 + THR, 'p');
    EXPECT_EQ(line3->TakeSent(), "p");
}

TEST_F(CardTest, BiosAnswersAsAnAtThatIsNoPs2) {
    EXPECT_EQ(platform::BiosModelByte(), 0xFC);
    uint8_t model = 0, sub = 0, feature = 0;
    // Must succeed before the values count: `feature` starts at 0, so the Micro Channel check
    // would pass even if nothing had been filled in.
    ASSERT_TRUE(platform::BiosSystemConfig(&model, &sub, &feature));
    EXPECT_EQ(model, 0xFC);
    EXPECT_LE(sub, 3);
    EXPECT_EQ(feature & 0x02, 0) << "no Micro Channel";
}

}  // namespace
