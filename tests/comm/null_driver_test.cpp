// The operation table before a driver is installed: every slot answers that
// the operation is not available and touches nothing.
#include <gtest/gtest.h>

#include "comm/port.h"
#include "comm/port_table.h"

namespace {

// The fixture resets the global operation table before and after each test, so no driver from
// another test answers here and none is left behind. The tests call the port operations on a plain
// record that was never opened, with output arguments preset to recognisable values, and then
// check CommError and those values. The last three tests cover calls that do not fit that pattern:
// raising an error, asking for carrier and clearing option bits.
class NullDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        PortTableInit();
        record = PortRecord{};
        record.ModemStatus = 0x80;  // carrier seen earlier: must not count
    }
    void TearDown() override { PortTableInit(); }

    // Runs op with CommError preset and expects 8905 afterwards.
    template <typename Op>
    void ExpectNotAvailable(const char* what, Op op) {
        // The preset 1234 makes a slot that leaves CommError alone fail the check, even if an
        // earlier call had already set CommNotAvailable.
        CommError = 1234;
        op();
        EXPECT_EQ(CommError, CommNotAvailable) << what;
    }

    PortRecord record{};
};

TEST_F(NullDriverTest, EverySlotReportsNotAvailable) {
    PortRecord* p = &record;
    // PortClose takes the pointer by reference and sets it to nil when a driver is installed, so a
    // copy is needed to show that it did not change here.
    PortRecord* const same = p;
    char c = 'x';
    bool dtr = true, rts = true;
    int32_t baud = 77;
    LineParity parity = static_cast<LineParity>(9);
    uint8_t dataBits = 9, stopBits = 9;
    uint16_t a = 1, b = 2, d = 3, e = 4;
    UartSnapshot s{};
    ExpectNotAvailable("open", [&] { PortOpen(p, 0, 9600, ParityNone, 8, 1, 100, 100, 0); });
    ExpectNotAvailable("open as is", [&] { PortOpenAsIs(p, 0, 100, 100); });
    ExpectNotAvailable("close", [&] { PortClose(p); });
    EXPECT_EQ(p, same) << "the caller's pointer stays as it was";
    ExpectNotAvailable("set format", [&] { PortSetFormat(p, 9600, ParityNone, 8, 1); });
    ExpectNotAvailable("get format", [&] { PortGetFormat(p, baud, parity, dataBits, stopBits, true); });
    EXPECT_EQ(baud, 77);
    EXPECT_EQ(parity, static_cast<LineParity>(9));
    ExpectNotAvailable("set lines", [&] { PortSetLines(p, true, true); });
    ExpectNotAvailable("get lines", [&] { PortGetLines(p, dtr, rts); });
    EXPECT_TRUE(dtr);
    ExpectNotAvailable("read", [&] { PortReadChar(p, c); });
    ExpectNotAvailable("look ahead", [&] { PortLookAhead(p, c, 1); });
    EXPECT_EQ(c, 'x');
    ExpectNotAvailable("write", [&] { PortWriteChar(p, 'a'); });
    ExpectNotAvailable("start sending", [&] { PortStartSending(p); });
    // The inner check covers the return value, while the helper checks CommError after the lambda
    // has run.
    ExpectNotAvailable("input waiting", [&] { EXPECT_FALSE(PortInputWaiting(p)); });
    ExpectNotAvailable("can write", [&] { EXPECT_FALSE(PortCanWrite(p)); });
    ExpectNotAvailable("break", [&] { PortBreak(p); });
    ExpectNotAvailable("arm", [&] { PortArm(p, true); });
    ExpectNotAvailable("disarm", [&] { PortDisarm(p, true); });
    ExpectNotAvailable("snapshot", [&] { PortSnapshot(p, s); });
    ExpectNotAvailable("restore snapshot", [&] { PortRestoreSnapshot(p, s); });
    ExpectNotAvailable("line status", [&] { EXPECT_EQ(PortLineStatus(p), 0); });
    ExpectNotAvailable("modem status", [&] { EXPECT_EQ(PortModemStatus(p), 0); });
    ExpectNotAvailable("hardware flow", [&] { PortSetHardwareFlow(p, true, 20, 10, 1); });
    ExpectNotAvailable("hardware state", [&] { EXPECT_EQ(PortHardwareFlowState(p), FlowOff); });
    ExpectNotAvailable("xon/xoff", [&] { PortSetXonXoff(p, true, 20, 10, 1); });
    ExpectNotAvailable("xon/xoff state", [&] { EXPECT_EQ(PortXonXoffState(p), FlowOff); });
    ExpectNotAvailable("xon/xoff chars", [&] { PortSetXonXoffChars(p, 'a', 'b', true); });
    ExpectNotAvailable("buffer counts", [&] { PortBufferCounts(p, a, b, d, e); });
    // The presets 1 + 2 + 3 + 4 give 10; counts overwritten with zeros would give 0.
    EXPECT_EQ(a + b + d + e, 10);
    ExpectNotAvailable("discard", [&] { PortDiscard(p, true, true); });
    ExpectNotAvailable("com defaults", [&] { PortSetComDefaults(0, 0x3F8, 4, 0x0C); });
}

TEST_F(NullDriverTest, RaiseErrorOnlySetsTheCode) {
    // This call goes round ExpectNotAvailable because the code passed in, offset included, must
    // end up in CommError.
    PortRaiseError(&record, CommReportedOffset + CommBufferFull);
    EXPECT_EQ(CommError, CommReportedOffset + CommBufferFull);
}

TEST_F(NullDriverTest, NoCarrierWithoutADriver) {
    CommError = 0;
    EXPECT_FALSE(PortCarrier(&record));
    EXPECT_EQ(CommError, CommNotAvailable);
}

TEST_F(NullDriverTest, ClearOptionsKeepsTheHighIrqBit) {
    struct Case {
        uint16_t options, bits, expected;
    };
    // The first row has all bits in its mask, so a plain and-not would give 0, yet the high IRQ
    // bit stays. In the third row clearing 0x0030 leaves 0x1047, and the empty mask in the last
    // row changes nothing.
    const Case cases[] = {
        {PortOptDefaults | PortOptHighIrq, 0xFFFF, PortOptHighIrq},
        {PortOptDefaults, PortOptRestoreUart | PortOptDropLines, 0x0047},
        {PortOptDefaults | PortOptHighIrq, 0x0030, 0x1047},
        {PortOptDefaults, 0, PortOptDefaults},
    };
    for (const Case& c : cases) {
        record.Options = c.options;
        PortClearOptions(&record, c.bits);
        EXPECT_EQ(record.Options, c.expected) << std::hex << c.options << " & ~" << c.bits;
    }
}

}  // namespace
