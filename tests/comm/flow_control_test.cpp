// Flow control on the card with an in-memory line whose modem lines the test
// sets: XON/XOFF both ways, RTS/DTR at the water marks, CTS/DSR holds.
#include <string>

#include "comm_fixture.h"

namespace {

// Tests that loop over cases call SetUp and TearDown themselves, so both run again inside the
// calls the test framework makes around the test. Whatever is added to them must bear being
// repeated.
class FlowControlTest : public CommTest {
protected:
    // Reads until leave bytes remain, so a test can stop exactly on a low mark and then cross it
    // with a single PortReadChar. The count is taken afresh on every turn, and a ring already at
    // or under leave gives an empty string.
    std::string ReadAll(PortRecord* p, std::size_t leave = 0) {
        std::string got;
        char c = 0;
        while (p->InCount > leave) {
            PortReadChar(p, c);
            got += c;
        }
        return got;
    }
    // Puts the text in through PortWriteChar without pumping; callers pump before they look at the
    // far end.
    void Queue(PortRecord* p, std::string_view text) {
        for (char c : text) PortWriteChar(p, c);
    }
};

TEST_F(FlowControlTest, WaterMarksAreChecked) {
    PortRecord* p = OpenCom1(1000, 100);
    struct Case {
        bool xon;  // PortSetXonXoff, else PortSetHardwareFlow
        uint16_t high, low, options;
        uint16_t error;
    };
    // The limits are tried from both sides. With an input buffer of 1000, a high mark of 1001 is
    // refused and 1000 accepted; a low mark of 9 is refused and 10 accepted; a low of 901 over a
    // high of 900 is refused. Hardware flow with no option at all has its own code, 18904.
    const Case cases[] = {
        {false, 900, 100, 0, 18904},
        {false, 9, 5, HwFlowUseDtr, 18901},
        {false, 900, 901, HwFlowUseDtr, 18901},
        {false, 1001, 10, HwFlowUseRts, 18901},
        {false, 500, 9, HwFlowUseRts, 18901},
        {false, 1000, 10, HwFlowUseDtr, 0},
        {true, 5, 2, XonXoffTransmit, 0},  // marks only matter when pausing the remote
        {true, 5, 2, XonXoffReceive, 18901},
        {true, 900, 901, XonXoffReceive | XonXoffTransmit, 18901},
        {true, 900, 100, XonXoffReceive, 0},
    };
    for (const Case& c : cases) {
        // Both kinds go off before every case. The refused XonXoffReceive 5/2 follows an accepted
        // 5/2 and expects FlowOff, so it must not find XON/XOFF still running.
        PortSetHardwareFlow(p, false, 0, 0, 0);
        PortSetXonXoff(p, false, 0, 0, 0);
        if (c.xon) PortSetXonXoff(p, true, c.high, c.low, c.options);
        else PortSetHardwareFlow(p, true, c.high, c.low, c.options);
        EXPECT_EQ(CommError, c.error) << c.xon << " " << c.high << "/" << c.low;
        const FlowState state = c.xon ? PortXonXoffState(p) : PortHardwareFlowState(p);
        EXPECT_EQ(state, c.error == 0 ? FlowRunning : FlowOff) << c.high << "/" << c.low;
    }
}

TEST_F(FlowControlTest, ReceivedXoffAndXonHoldAndResumeSending) {
    PortRecord* p = OpenCom1();
    PortSetXonXoff(p, true, 0, 0, XonXoffTransmit);
    Receive("a\x13");
    EXPECT_EQ(PortXonXoffState(p), FlowSendHeld);
    Queue(p, "held");
    Pump();
    EXPECT_EQ(line->TakeSent(), "");
    // All four bytes of "held" are still in the ring: the hold stops them before they reach the
    // card.
    EXPECT_EQ(p->OutCount, 4);
    EXPECT_EQ(p->TxHold, TxHeldByXoff);
    // The literal is split because b is a hex digit: written together, \x11b would be one escape
    // instead of XON followed by a letter.
    Receive("\x11" "b");
    EXPECT_EQ(PortXonXoffState(p), FlowRunning);
    Pump();
    EXPECT_EQ(line->TakeSent(), "held");
    EXPECT_EQ(ReadAll(p), "ab") << "flow characters never reach the ring";
}

TEST_F(FlowControlTest, FlowCharactersAreDataWhenTransmitFlowIsOff) {
    for (uint16_t options : {uint16_t{0}, uint16_t{XonXoffReceive}}) {
        SetUp();
        // SetUp has detached the old line, but this pointer would still hold its far end. OpenCom1
        // attaches a new line just when the pointer is null.
        line.reset();
        PortRecord* p = OpenCom1();
        // Three received bytes stay far below the high mark of 900, so no XOFF of the driver's own
        // mixes with "go".
        if (options) PortSetXonXoff(p, true, 900, 100, options);
        Receive("\x13x\x11");
        Queue(p, "go");
        Pump();
        EXPECT_EQ(line->TakeSent(), "go") << options;
        EXPECT_EQ(ReadAll(p), "\x13x\x11") << options;
        TearDown();
    }
}

TEST_F(FlowControlTest, OneXoffAtTheHighMarkAheadOfQueuedOutputAndOneXonBelowTheLow) {
    PortRecord* p = OpenCom1(1000, 100);
    PortSetXonXoff(p, true, 900, 500, XonXoffReceive);
    // Low CTS keeps "queued" in the ring for the whole test, so an XOFF or XON seen at the far end
    // must have gone past waiting output.
    line->SetCts(false);
    Pump();
    PortSetHardwareFlow(p, true, 1000, 10, HwFlowNeedCts);
    Queue(p, "queued");
    // The mark is compared with what is waiting when a byte arrives. The 900th byte finds 899, so
    // the 901st is the first to find 900 and cause the XOFF.
    const std::string block(900, 'd');
    Receive(block);
    EXPECT_EQ(line->TakeSent(), "") << "900 waiting: not yet";
    Receive("e");
    EXPECT_EQ(line->TakeSent(), "\x13") << "the byte arriving with 900 waiting";
    EXPECT_EQ(PortXonXoffState(p), FlowReceiveHeld);
    Receive("fgh");
    EXPECT_EQ(line->TakeSent(), "") << "one XOFF only";
    EXPECT_EQ(p->InCount, 904);

    // Takes 404 of the 904 bytes. The next single read leaves 499, the first count below the low
    // mark.
    ReadAll(p, 500);
    EXPECT_EQ(line->TakeSent(), "") << "500 left is not below the low mark";
    char c = 0;
    PortReadChar(p, c);
    Pump();
    EXPECT_EQ(line->TakeSent(), "\x11");
    EXPECT_EQ(PortXonXoffState(p), FlowRunning);
    ReadAll(p);
    Pump();
    EXPECT_EQ(line->TakeSent(), "");
    line->SetCts(true);
    Pump();
    EXPECT_EQ(line->TakeSent(), "queued");
}

TEST_F(FlowControlTest, ModemLinesDropAtTheHighMarkAndRiseBelowTheLow) {
    struct Case {
        uint16_t options;
        bool rts;  // which line pauses the remote
    };
    for (const Case& k : {Case{HwFlowUseRts, true}, Case{HwFlowUseDtr, false}}) {
        SetUp();
        line.reset();
        PortRecord* p = OpenCom1(1000, 100);
        PortSetHardwareFlow(p, true, 800, 400, k.options);
        ASSERT_EQ(CommError, 0);
        // The remote is paused when the chosen line is down. The lambda looks through the line
        // member, so it sees the line OpenCom1 attached in this pass.
        auto paused = [&] { return k.rts ? !line->Rts() : !line->Dtr(); };
        Receive(std::string(800, 'r'));
        EXPECT_FALSE(paused()) << k.options;
        Receive("s");
        EXPECT_TRUE(paused()) << "the byte arriving with 800 waiting";
        EXPECT_EQ(PortHardwareFlowState(p), FlowReceiveHeld);
        EXPECT_TRUE(k.rts ? line->Dtr() : line->Rts()) << "the other line stays";
        // Reads 401 of the 801 bytes; one more read then leaves 399 and raises the line.
        ReadAll(p, 400);
        Pump();
        EXPECT_TRUE(paused()) << "400 left is not below the low mark";
        char c = 0;
        PortReadChar(p, c);
        Pump();
        EXPECT_FALSE(paused()) << k.options;
        EXPECT_EQ(PortHardwareFlowState(p), FlowRunning);
        TearDown();
    }
}

TEST_F(FlowControlTest, SendingWaitsForTheReadyLevelAndRestartsOnTheModemInterrupt) {
    struct Case {
        const char* name;
        uint16_t options;
        // The far end is passed in because the line is attached anew for every case; lambdas
        // without captures convert to these plain function pointers.
        void (*hold)(platform::MemoryLineEnd&);
        void (*release)(platform::MemoryLineEnd&);
    };
    const Case cases[] = {
        {"CTS low", HwFlowNeedCts, [](platform::MemoryLineEnd& e) { e.SetCts(false); },
         [](platform::MemoryLineEnd& e) { e.SetCts(true); }},
        {"DSR low", HwFlowNeedDsr, [](platform::MemoryLineEnd& e) { e.SetDsr(false); },
         [](platform::MemoryLineEnd& e) { e.SetDsr(true); }},
        {"CTS high with a low ready level", HwFlowNeedCts | HwFlowCtsLow,
         [](platform::MemoryLineEnd& e) { e.SetCts(true); },
         [](platform::MemoryLineEnd& e) { e.SetCts(false); }},
    };
    for (const Case& c : cases) {
        SetUp();
        line.reset();
        PortRecord* p = OpenCom1(100, 100);
        // The hold is set and pumped before flow control is switched on, so the port starts out
        // held and no byte of "modem" can slip through.
        c.hold(*line);
        Pump();
        PortSetHardwareFlow(p, true, 100, 10, c.options);
        Queue(p, "modem");
        Pump();
        EXPECT_EQ(line->TakeSent(), "") << c.name;
        EXPECT_EQ(p->OutCount, 5) << c.name;
        EXPECT_EQ(PortHardwareFlowState(p), FlowSendHeld) << c.name;
        // Between the release and the check there is just pumping, no read or write on the port,
        // so the change of the modem line itself must restart the output.
        c.release(*line);
        Pump();
        EXPECT_EQ(line->TakeSent(), "modem") << c.name;
        EXPECT_EQ(PortHardwareFlowState(p), FlowRunning) << c.name;
        TearDown();
    }
}

TEST_F(FlowControlTest, BothDirectionsHeldAtOnce) {
    PortRecord* p = OpenCom1(100, 100);
    line->SetCts(false);
    Pump();
    PortSetHardwareFlow(p, true, 20, 10, HwFlowNeedCts | HwFlowUseRts);
    PortSetXonXoff(p, true, 20, 10, XonXoffReceive | XonXoffTransmit);
    Queue(p, "x");
    // Both kinds of flow control watch the same input count. The 21st byte finds 20 waiting and
    // trips both high marks; the XOFF after it holds sending as well.
    Receive(std::string(21, 'i') + "\x13");
    EXPECT_EQ(PortHardwareFlowState(p), FlowBothHeld);
    EXPECT_EQ(PortXonXoffState(p), FlowBothHeld);
    // TxHold names one reason at a time, so the XOFF that also applies shows in RemoteXoff
    // instead.
    EXPECT_EQ(p->TxHold, TxHeldByModem) << "the modem lines are tested first";
    EXPECT_TRUE(p->RemoteXoff);
}

TEST_F(FlowControlTest, XonXoffCharsChangeOnlyWhenTheyDiffer) {
    PortRecord* p = OpenCom1();
    // Equal characters could not tell a stop from a go, so the pair is ignored and the defaults
    // stay.
    PortSetXonXoffChars(p, 'A', 'A', false);
    EXPECT_EQ(p->XonChar, 0x11);
    EXPECT_EQ(p->XoffChar, 0x13);
    PortSetXonXoff(p, true, 0, 0, XonXoffTransmit);
    PortSetXonXoffChars(p, 'Q', 'S', false);
    Receive("S");
    Queue(p, "out");
    Pump();
    EXPECT_EQ(line->TakeSent(), "");
    // An arbitrary marker: had the next call stored any result, even 0, it would be gone.
    CommError = 4321;
    PortSetXonXoffChars(p, 'Q', 'S', true);  // resume by hand
    EXPECT_EQ(CommError, 4321) << "CommError untouched";
    Pump();
    EXPECT_EQ(line->TakeSent(), "out");
    Receive("\x13\x11");
    EXPECT_EQ(ReadAll(p), "\x13\x11") << "the old characters are data now";
}

TEST_F(FlowControlTest, DiscardingTheInputEndsAHold) {
    for (bool alsoOutput : {false, true}) {
        SetUp();
        line.reset();
        PortRecord* p = OpenCom1(100, 100);
        PortSetHardwareFlow(p, true, 20, 10, HwFlowUseRts);
        PortSetXonXoff(p, true, 20, 10, XonXoffReceive);
        // 25 bytes pass the high mark of 20, so RTS drops and an XOFF goes out; the remote now
        // waits for both to be undone.
        Receive(std::string(25, 'z'));
        EXPECT_FALSE(line->Rts());
        EXPECT_EQ(line->TakeSent(), "\x13");
        // Emptying the ring takes the count from 25 to 0, below the low mark of 10, with no
        // PortReadChar to notice it. The discard has to lift both holds itself, or the remote
        // would stay paused.
        PortDiscard(p, true, alsoOutput);
        Pump();
        EXPECT_TRUE(line->Rts()) << alsoOutput;
        EXPECT_EQ(line->TakeSent(), "\x11") << "the owed XON is sent, output discarded or not";
        EXPECT_EQ(PortHardwareFlowState(p), FlowRunning);
        EXPECT_EQ(PortXonXoffState(p), FlowRunning);
        TearDown();
    }
}

}  // namespace
