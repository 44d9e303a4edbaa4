// The contracts of the port interface, through the operation table, on the
// virtual card with an in-memory line.
#include <string>
#include <vector>

#include "comm_fixture.h"
#include "platform/dos/runtime_error.h"

namespace {

using PortContractTest = CommTest;

// These tests drive open ports from both sides: they call the port operations, play the far end
// through the line object, and compare CommError, the record's fields and the bytes sent. Attach
// connects a line before a port is opened on it, and Pump lets line changes and bytes get through
// before they are checked. CommError is shared by the calls, so it is read right after the call it
// belongs to. Tests of waiting replace the clock, and HoldByCts keeps output in the ring where a
// test needs it to stay queued.
TEST_F(PortContractTest, BufferSizesOutsideTheRangeAreRefused) {
    line = Attach(1);
    struct Case {
        uint16_t in, out;
        uint16_t error;
    };
    // Both sizes must lie from 10 to 65521 inclusive. The rows put 9 and 65522 on either side in
    // turn, so each ring's limit is checked by itself.
    const Case cases[] = {
        {9, 100, CommBadSize},  {100, 9, CommBadSize},   {10, 10, 0},
        {65521, 10, 0},         {65522, 100, CommBadSize}, {100, 65522, CommBadSize},
    };
    for (const Case& c : cases) {
        // Measured anew for each case: a refused open must not keep memory, and a close must give
        // back all that its open took.
        const uint32_t heapBefore = platform::HeapMemAvail();
        PortRecord* p = reinterpret_cast<PortRecord*>(0x1);  // set to nil by every open
        PortOpenAsIs(p, 0, c.in, c.out);
        EXPECT_EQ(CommError, c.error) << c.in << "/" << c.out;
        if (c.error != 0) {
            // p started as 0x1, so a null pointer here was written by the refused open.
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
            EXPECT_EQ(PortTableSlot(1), nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->InSize, c.in);
            EXPECT_EQ(p->OutSize, c.out);
            PortClose(p);
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(platform::HeapMemAvail(), heapBefore);
        }
    }
}

TEST_F(PortContractTest, OpenAsIsGivesAFreshArmedPort) {
    line = Attach(1);
    PortRecord* p = nullptr;
    PortOpenAsIs(p, 0, 2148, 4096);
    ASSERT_EQ(CommError, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Options, PortOptDefaults);
    EXPECT_EQ(p->BaseAddress, kCom1);
    EXPECT_EQ(p->Slot, 1);
    EXPECT_EQ(p->Entry, 1);
    EXPECT_EQ(p->InCount, 0);
    EXPECT_EQ(p->OutCount, 0);
    EXPECT_EQ(p->XonChar, 0x11);
    EXPECT_EQ(p->XoffChar, 0x13);
    EXPECT_EQ(p->LineControl, 0);
    EXPECT_EQ(PortHardwareFlowState(p), FlowOff);
    EXPECT_EQ(PortXonXoffState(p), FlowOff);
    // 0x0D is 1 + 4 + 8: received data, line status and modem status interrupts. The transmitter
    // interrupt, 2, stays off while there is nothing to send.
    EXPECT_EQ(Reg(kCom1, uart::IER), 0x0D);
    // On a PC, OUT2 gates the UART's interrupt line, so without it the enabled interrupts would
    // never reach the 8259.
    EXPECT_TRUE(Reg(kCom1, uart::MCR) & uart::MCR_OUT2);
    EXPECT_EQ(PortTableSlot(1), p);
    // Vector 0x0C is IRQ 4, the usual one for COM1: the first 8259's interrupts start at vector 8,
    // and 8 + 4 = 0x0C.
    EXPECT_NE(platform::GetVector(0x0C), nullptr);
    PortClose(p);
}

TEST_F(PortContractTest, AFifthPortWaitsForAFreeSlotAndEntry) {
    PortRecord* ports[4] = {};
    for (int i = 0; i < 4; ++i) {
        Attach(i + 1);
        // The open counts ports from 0, while Attach, Slot and Entry count from 1: i = 0 opens
        // COM1 and gets slot 1 and entry 1.
        PortOpenAsIs(ports[i], static_cast<uint8_t>(i), 100, 100);
        ASSERT_EQ(CommError, 0) << "COM" << i + 1;
        EXPECT_EQ(ports[i]->Slot, i + 1);
        EXPECT_EQ(ports[i]->Entry, i + 1);
    }
    Attach(5);
    PortRecord* fifth = nullptr;
    const uint32_t heapBefore = platform::HeapMemAvail();
    PortOpenAsIs(fifth, 4, 100, 100);
    EXPECT_EQ(CommError, CommNoSlot);
    EXPECT_EQ(fifth, nullptr);
    EXPECT_EQ(platform::HeapMemAvail(), heapBefore);

    // ports[2] holds slot 3, so this frees a place in the middle of the table, and the next open
    // must find it there.
    PortClose(ports[2]);
    EXPECT_EQ(PortTableSlot(3), nullptr);
    PortOpenAsIs(fifth, 4, 100, 100);
    ASSERT_EQ(CommError, 0);
    EXPECT_EQ(fifth->Slot, 3);
    EXPECT_EQ(fifth->Entry, 3);
    EXPECT_EQ(PortTableSlot(3), fifth);
    PortClose(fifth);
}

TEST_F(PortContractTest, ReadAndLookAheadOnTooFewBytes) {
    PortRecord* p = OpenCom1();
    char c = 'x';
    PortReadChar(p, c);
    // An empty read overwrites the 'x' with 0xFF. The cast keeps the comparison right where char
    // is signed.
    EXPECT_EQ(static_cast<uint8_t>(c), 0xFF);
    EXPECT_EQ(CommError, CommBufferEmpty);

    Receive("ab");
    ASSERT_EQ(p->InCount, 2);
    struct Case {
        uint16_t index;
        char expected;
        uint16_t error;
    };
    // The index counts from 1, so 2 is the last of the two bytes. Looking past them gives the
    // plain CommBufferEmpty, but index 0 is a bad argument and its code keeps the reported offset.
    const Case cases[] = {{1, 'a', 0},
                          {2, 'b', 0},
                          {3, '\xFF', CommBufferEmpty},
                          {0, '\xFF', CommBadIndex + CommReportedOffset}};
    for (const Case& k : cases) {
        PortLookAhead(p, c, k.index);
        EXPECT_EQ(c, k.expected) << k.index;
        EXPECT_EQ(CommError, k.error) << k.index;
        EXPECT_EQ(p->InCount, 2) << "look-ahead removes nothing";
    }
    PortReadChar(p, c);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(CommError, 0);
    EXPECT_TRUE(PortInputWaiting(p));
    PortReadChar(p, c);
    EXPECT_EQ(c, 'b');
    EXPECT_FALSE(PortInputWaiting(p));
}

TEST_F(PortContractTest, LookAheadCountsOnPastTheRingEnd) {
    PortRecord* p = OpenCom1(10, 10);
    Receive("12345678");
    char c = 0;
    // Six reads leave "78" in the seventh and eighth places. Then A and B fill the last two, and C
    // to F go to the start of the ring, so look-ahead index 5, 'C', is the first one past the end.
    for (int i = 0; i < 6; ++i) PortReadChar(p, c);
    Receive("ABCDEF");  // wraps past the end of the 10-byte ring
    const std::string expected = "78ABCDEF";
    for (uint16_t i = 1; i <= expected.size(); ++i) {
        PortLookAhead(p, c, i);
        EXPECT_EQ(c, expected[i - 1]) << i;
    }
    std::string read;
    while (PortInputWaiting(p)) {
        PortReadChar(p, c);
        read += c;
    }
    EXPECT_EQ(read, expected);
}

// Holds the transmitter: sending needs CTS, and CTS is low.
void HoldByCts(PortRecord* p, platform::MemoryLineEnd& far) {
    // CTS is low and pumped through before flow control is switched on, so the driver starts the
    // hold with the line already down and no byte slips out.
    far.SetCts(false);
    CommTest::Pump();
    PortSetHardwareFlow(p, true, p->InSize, 10, HwFlowNeedCts);
    // A failed ASSERT in a helper leaves just the helper; the calling test runs on.
    ASSERT_EQ(CommError, 0);
}

TEST_F(PortContractTest, WriteIntoAFullRingIsRefused) {
    PortRecord* p = OpenCom1(100, 10);
    // Without the hold, bytes would leave while the loop writes and the ring would not fill up.
    HoldByCts(p, *line);
    for (int i = 0; i < 10; ++i) {
        PortWriteChar(p, static_cast<char>('0' + i));
        EXPECT_EQ(CommError, 0);
    }
    EXPECT_EQ(p->OutCount, 10);
    EXPECT_FALSE(PortCanWrite(p));
    EXPECT_EQ(PortOutFree(p), 0);
    PortWriteChar(p, 'x');
    // The refused byte is dropped, not stored over an older one: the count stays at 10.
    EXPECT_EQ(CommError, CommBufferFull + CommReportedOffset);
    EXPECT_EQ(p->OutCount, 10);
    EXPECT_EQ(line->TakeSent(), "");
}

TEST_F(PortContractTest, DrainReturnsAtOnceWhenNothingIsQueued) {
    PortRecord* p = OpenCom1();
    // A step of 0 stops the clock at 1000, so a drain that waited for its timeout would not come
    // back.
    FakeClock::Install(1000, 0);
    // A stale code, so the 0 below shows that the drain itself clears CommError.
    CommError = 77;
    PortDrain(p, 100);
    EXPECT_EQ(CommError, 0);
    EXPECT_LE(FakeClock::Reads, 1u);
}

TEST_F(PortContractTest, DrainWaitsForTheQueuedBytesToGo) {
    PortRecord* p = OpenCom1();
    // The clock stands still, so the drain cannot end by timing out, only by the ring running
    // empty.
    FakeClock::Install(1000, 0);
    for (char c : std::string("hello, caller")) PortWriteChar(p, c);
    PortDrain(p, 100);
    EXPECT_EQ(CommError, 0);
    EXPECT_EQ(p->OutCount, 0);
    Pump();
    EXPECT_EQ(line->TakeSent(), "hello, caller");
}

TEST_F(PortContractTest, DrainOfAHeldTransmitterTimesOutAfter100To101Ticks) {
    PortRecord* p = OpenCom1();
    HoldByCts(p, *line);
    for (char c : std::string("stuck")) PortWriteChar(p, c);
    ASSERT_EQ(p->OutCount, 5);
    FakeClock::Install(5000, 1);  // every reading is one tick later
    PortDrain(p, 100);
    EXPECT_EQ(CommError, CommTimeout + CommReportedOffset);
    // A timeout leaves the unsent bytes in the ring; throwing them away takes a PortDiscard.
    EXPECT_EQ(p->OutCount, 5);
    // The first reading started the timer at 5000; the last one was 5101.
    EXPECT_EQ(FakeClock::Now - 1, 5101u);
}

TEST_F(PortContractTest, DrainStopsWhenTheAbortHookSaysSo) {
    PortRecord* p = OpenCom1();
    HoldByCts(p, *line);
    PortWriteChar(p, 'x');
    FakeClock::Install(5000, 1);  // runs out on its own should the hook be ignored
    p->AbortHook = [] { return true; };
    PortDrain(p, 100);
    EXPECT_EQ(CommError, CommAborted + CommReportedOffset);
    TickTimer t{};
    TimerStart(t, 10);
    // The new timer has 10 ticks and few readings are made, so the true result comes from the
    // hook. PortWaitCheck leaves the plain CommAborted, whereas PortDrain above adds the reported
    // offset.
    EXPECT_TRUE(PortWaitCheck(p, t));
    EXPECT_EQ(CommError, CommAborted);
}

// The state is static because the hook is a plain function and captures nothing. It therefore
// outlives a test and must be cleared before use. The code comes in by reference, but this hook
// just records it.
struct HookLog {
    static inline std::vector<uint16_t> codes;
    static inline void* context = nullptr;
    static void Hook(void* ctx, uint16_t& code) {
        context = ctx;
        codes.push_back(code);
    }
};

TEST_F(PortContractTest, ReportedCodesReachTheErrorHook) {
    PortRecord* p = OpenCom1(100, 10);
    HookLog::codes.clear();
    int marker = 0;
    p->ErrorHook = HookLog::Hook;
    p->ErrorContext = &marker;
    char c = 0;
    PortReadChar(p, c);
    EXPECT_EQ(CommError, CommBufferEmpty);
    PortSetFormat(p, 109, ParityNone, 8, 1);
    EXPECT_EQ(CommError, Reported(CommBadBaud));
    // The hook gets both codes with the offset, even though the empty read leaves the plain
    // CommBufferEmpty in CommError.
    EXPECT_EQ(HookLog::codes, (std::vector<uint16_t>{Reported(CommBufferEmpty), Reported(CommBadBaud)}));
    EXPECT_EQ(HookLog::context, &marker);
}

TEST_F(PortContractTest, ExitHandlerClosesPortsInSlotOrder) {
    // Static, so that the close hook below can use it without a capture; cleared first because it
    // keeps its contents if the test is run again.
    static std::vector<int> order;
    order.clear();
    PortRecord* ports[3] = {};
    for (int i = 0; i < 3; ++i) {
        Attach(i + 1);
        PortOpenAsIs(ports[i], static_cast<uint8_t>(i), 100, 100);
        ASSERT_EQ(CommError, 0);
        ports[i]->CloseHook = [](PortRecord*& P) {
            // The slot is noted before the driver's close, which sets P to nil.
            order.push_back(P->Slot);
            UartDriver.PortClose(P);
        };
    }
    // Close the first, open it again: it takes slot 1 again, with the default hook.
    PortClose(ports[0]);
    Attach(1);
    PortOpenAsIs(ports[0], 0, 100, 100);
    // The reopened port has a new record with the default hook, so it needs the logging one again
    // to appear in the order.
    ports[0]->CloseHook = ports[1]->CloseHook;
    const uint32_t heapBefore = platform::HeapMemAvail();
    PortExitHandler();
    // Port 0 was opened last but is closed first, so the slot decides and not the time of opening.
    // The earlier PortClose left no entry, otherwise 1 would appear twice.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (int slot = 1; slot <= PortTableSlots; ++slot) EXPECT_EQ(PortTableSlot(slot), nullptr);
    EXPECT_GT(platform::HeapMemAvail(), heapBefore);
    // The entries are free again: four ports open.
    for (int i = 0; i < 4; ++i) {
        PortRecord* p = nullptr;
        Attach(i + 1);
        PortOpenAsIs(p, static_cast<uint8_t>(i), 100, 100);
        EXPECT_EQ(CommError, 0);
    }
}

TEST_F(PortContractTest, CarrierFollowsTheLine) {
    PortRecord* p = OpenCom1();
    EXPECT_TRUE(PortCarrier(p));
    line->SetDcd(false);
    Pump();
    EXPECT_FALSE(PortCarrier(p));
    // The change bit stays in the record after PortCarrier has looked at it, until the status is
    // taken.
    EXPECT_EQ(p->ModemStatus & uart::MSR_DDCD, uart::MSR_DDCD);
    // Taking the status with Keep 0 clears the kept change bits.
    PortTakeModemStatus(p, static_cast<uint8_t>(~uart::MSR_ANY_DELTA));
    EXPECT_EQ(p->ModemStatus & uart::MSR_ANY_DELTA, 0);
    line->SetDcd(true);
    Pump();
    EXPECT_TRUE(PortCarrier(p));
    line->HangUp();
    Pump();
    EXPECT_FALSE(PortCarrier(p));
}

TEST_F(PortContractTest, DtrAndRtsSetOneAtATime) {
    PortRecord* p = OpenCom1();
    PortSetLines(p, false, false);
    Pump();
    EXPECT_FALSE(line->Dtr());
    EXPECT_FALSE(line->Rts());
    PortSetDtr(p, true);
    Pump();
    EXPECT_TRUE(line->Dtr());
    EXPECT_FALSE(line->Rts());
    PortSetRts(p, true);
    // RTS goes up and DTR down with no Pump between them: the second call must keep what the first
    // one set.
    PortSetDtr(p, false);
    Pump();
    EXPECT_FALSE(line->Dtr());
    EXPECT_TRUE(line->Rts());
    // Both presets are the opposite of what is expected, so values left unwritten would fail.
    bool dtr = true, rts = false;
    PortGetLines(p, dtr, rts);
    EXPECT_FALSE(dtr);
    EXPECT_TRUE(rts);
    // Changing DTR and RTS must leave OUT2 set, or the port would lose its interrupts.
    EXPECT_TRUE(p->ModemControl & uart::MCR_OUT2);
}

TEST_F(PortContractTest, BytesBothWaysThroughTheHandler) {
    PortRecord* p = OpenCom1(100, 100);
    const std::string text = "Welcome to the board\r\n";
    for (char c : text) PortWriteChar(p, c);
    FakeClock::Install(0, 0);
    PortDrain(p, 100);
    Pump();
    EXPECT_EQ(line->TakeSent(), text);
    Receive("yes\r");
    std::string got;
    char c = 0;
    while (PortInputWaiting(p)) {
        PortReadChar(p, c);
        got += c;
    }
    EXPECT_EQ(got, "yes\r");
    uint16_t inFree, outFree, inUsed, outUsed;
    PortBufferCounts(p, inFree, outFree, inUsed, outUsed);
    // An empty ring reports its whole size of 100 as free; no byte is held in reserve to tell full
    // from empty.
    EXPECT_EQ(inFree, 100);
    EXPECT_EQ(outFree, 100);
    EXPECT_EQ(inUsed + outUsed, 0);
}

TEST_F(PortContractTest, TransmitterGoesIdleWhenTheRingEmptiesAndStartsAgain) {
    PortRecord* p = OpenCom1(100, 100);
    // The second round shows that a write wakes the transmitter again after it has gone idle.
    for (const std::string text : {"first batch", "second batch"}) {
        for (char c : text) PortWriteChar(p, c);
        Pump();
        EXPECT_EQ(line->TakeSent(), text);
        EXPECT_EQ(p->OutCount, 0);
        EXPECT_TRUE(p->TxIdle) << text;
        EXPECT_FALSE(p->TxIntOn) << text;
        EXPECT_EQ(Reg(kCom1, uart::IER), 0x0D) << "transmitter interrupt off again: " << text;
    }
}

TEST_F(PortContractTest, DiscardEmptiesTheRings) {
    PortRecord* p = OpenCom1();
    HoldByCts(p, *line);
    Receive("abc");
    for (char c : std::string("xyz")) PortWriteChar(p, c);
    PortDiscard(p, true, false);
    EXPECT_EQ(p->InCount, 0);
    EXPECT_EQ(p->OutCount, 3);
    PortDiscard(p, false, true);
    EXPECT_EQ(p->OutCount, 0);
    // Releasing the hold proves that the discarded bytes are gone: anything still queued would be
    // sent now.
    line->SetCts(true);
    Pump();
    EXPECT_EQ(line->TakeSent(), "");
    // A byte received after the discard must come out first, with none of "abc" before it.
    Receive("d");
    char c = 0;
    PortReadChar(p, c);
    EXPECT_EQ(c, 'd');
}

}  // namespace
