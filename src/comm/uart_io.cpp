// The UART driver's data path: the rings, reading and writing bytes, the
// interrupt handler and the transmitter.
#include "comm/flow_control.h"
#include "comm/port_table.h"
#include "comm/tick_timer.h"
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"
#include "hw/pic_8259.h"
#include "platform/pump/pump.h"

namespace uart_internal {

namespace {

constexpr uint8_t kNoByte = 0xFF;
constexpr uint8_t kLineErrorBits = uart::LSR_OE | uart::LSR_PE | uart::LSR_FE;

// The line error to report for LineStatus: overrun before parity before framing.
uint16_t LineErrorCode(uint8_t lineStatus) {
    if (lineStatus & uart::LSR_OE) return CommOverrun;
    if (lineStatus & uart::LSR_PE) return CommParityError;
    if (lineStatus & uart::LSR_FE) return CommFramingError;
    return 0;
}

[[gnu::always_inline]] inline void PutThr(PortRecord* P, platform::CardRegisters& regs, uint8_t C) {
    if (P->TxIntOn) P->TxIdle = false;
    WaitForLsr(P, regs, uart::LSR_THRE);
    regs.Out(uart::THR, C);
}

// The next byte of the output ring to THR, unless a flow control holds it.
[[gnu::always_inline]] inline void SendNext(PortRecord* P) {
    if (P->OutCount == 0) return;
    if (FlowHardwareHold(P)) return;
    if (FlowXoffHold(P)) return;
    platform::CardRegisters regs(P->BaseAddress);
    regs.Out(uart::IER, kIerSending);
    P->TxIntOn = true;
    PutThr(P, regs, *P->OutTail);
    P->TxHold = TxNotHeld;
    --P->OutCount;
    P->OutTail = RingNext(P->OutTail, P->OutBuffer, P->OutEnd);
}

// With interrupts off: an idle transmitter gets the next byte (compiled in:
// every byte the door writes comes this way).
[[gnu::always_inline]] inline void SendIfIdle(PortRecord* P) {
    if (P->TxIdle && P->OutCount > 0) SendNext(P);
}

[[gnu::always_inline]] inline void EndOfInterrupt(const PortRecord* P) {
    if (P != nullptr && (P->Options & PortOptHighIrq)) {
        platform::IoWriteController(uart::PIC2_CMD, uart::PIC_EOI);
    }
    platform::IoWriteController(uart::PIC1_CMD, uart::PIC_EOI);
}

[[gnu::always_inline]] inline void TransmitterEmpty(PortRecord* P, platform::CardRegisters& regs) {
    P->TxIdle = true;
    P->LineStatus |= regs.In(uart::LSR);
    if (P->OutCount != 0 && P->TxHold == TxNotHeld) {
        UartSendNext(P);
        regs.Look();
    } else {
        regs.Out(uart::IER, kIerArmed);
        P->TxIntOn = false;
    }
}

void ModemStatusChange(PortRecord* P) {
    constexpr uint8_t kKeptDeltas = uart::MSR_DCTS | uart::MSR_DDSR | uart::MSR_DDCD;
    P->ModemStatus = static_cast<uint8_t>(In(P, uart::MSR) | (P->ModemStatus & kKeptDeltas));
    if (P->OutCount != 0) UartSendNext(P);
}

}  // namespace

uint8_t WaitForLsrAgain(const PortRecord* P, uint8_t Bit, int reads) {
    // A transmitter that works empties at the card's next service: a few
    // reads see it without a clock reading.
    constexpr int kQuickReads = 4;
    // A clock that does not move (a test's) must not hold the wait forever.
    constexpr int kMaxSleeps = 1000;
    uint8_t lsr = 0;
    for (int i = reads; i < kQuickReads; ++i) {
        lsr = In(P, uart::LSR);
        if (lsr & Bit) return lsr;
    }
    TickTimer t;
    TimerStart(t, kTransmitterWaitTicks);
    for (int sleeps = 0; sleeps < kMaxSleeps && !TimerExpired(t); ++sleeps) {
        platform::IdleWait(TickMillis);
        lsr = In(P, uart::LSR);
        if (lsr & Bit) return lsr;
    }
    return lsr;
}

void RaiseError(PortRecord* P, uint16_t Code) {
    CommError = Code;
    if (P->ErrorHook != nullptr && P->ErrorHook != PortDefaultErrorHook) {
        uint16_t code = Code;
        P->ErrorHook(P->ErrorContext, code);
    }
}

void ReadChar(PortRecord* P, char& C) {
    CommError = 0;
    if (P->InCount == 0) {
        C = static_cast<char>(kNoByte);
        RaiseError(P, CommBufferEmpty + CommReportedOffset);
        CommError = CommBufferEmpty;
        return;
    }
    C = static_cast<char>(*P->InTail);
    P->InTail = RingNext(P->InTail, P->InBuffer, P->InEnd);
    --P->InCount;
    uint16_t code = LineErrorCode(P->LineStatus);
    if (code != 0) P->LineStatus = static_cast<uint8_t>(P->LineStatus & ~kLineErrorBits);
    if (code == 0 && P->Overflows > 0) {
        code = CommBufferFull;
        P->Overflows = 0;
    }
    if (code != 0) RaiseError(P, static_cast<uint16_t>(code + CommReportedOffset));
    FlowHardwareRelease(P);
    FlowXonXoffRelease(P);
}

void LookAhead(PortRecord* P, char& C, uint16_t Index) {
    CommError = 0;
    if (Index == 0) {
        C = static_cast<char>(kNoByte);
        RaiseError(P, CommBadIndex + CommReportedOffset);
        return;
    }
    if (P->InCount < Index) {
        C = static_cast<char>(kNoByte);
        RaiseError(P, CommBufferEmpty + CommReportedOffset);
        CommError = CommBufferEmpty;
        return;
    }
    std::size_t at = static_cast<std::size_t>(P->InTail - P->InBuffer) + (Index - 1u);
    if (at >= P->InSize) at -= P->InSize;
    C = static_cast<char>(P->InBuffer[at]);
}

void WriteChar(PortRecord* P, char C) {
    CommError = 0;
    if (P->OutCount >= P->OutSize) [[unlikely]] {
        RaiseError(P, CommBufferFull + CommReportedOffset);
        return;
    }
    InterruptsOff off;
    *P->OutHead = static_cast<uint8_t>(C);
    ++P->OutCount;
    P->OutHead = RingNext(P->OutHead, P->OutBuffer, P->OutEnd);
    SendIfIdle(P);
}

void StartSending(PortRecord* P) {
    InterruptsOff off;  // the handler runs UartSendNext on the same fields
    SendIfIdle(P);
}

bool InputWaiting(PortRecord* P) { return P->InCount > 0; }
bool CanWrite(PortRecord* P) { return P->OutCount < P->OutSize; }

uint8_t LineStatus(PortRecord* P) {
    P->LineStatus = In(P, uart::LSR);
    return P->LineStatus;
}

uint8_t ModemStatus(PortRecord* P) { return P->ModemStatus; }

void BufferCounts(PortRecord* P, uint16_t& InFree, uint16_t& OutFree, uint16_t& InUsed,
                  uint16_t& OutUsed) {
    InFree = static_cast<uint16_t>(P->InSize - P->InCount);
    OutFree = static_cast<uint16_t>(P->OutSize - P->OutCount);
    InUsed = P->InCount;
    OutUsed = P->OutCount;
}

void Discard(PortRecord* P, bool Input, bool Output) {
    // The output goes first: an XON owed to the remote when the input is
    // dropped must not be dropped with the output.
    if (Output) {
        InterruptsOff off;
        P->OutTail = P->OutHead;
        P->OutCount = 0;
    }
    if (Input) {
        {
            InterruptsOff off;
            P->InTail = P->InHead;
            P->InCount = 0;
        }
        FlowEndReceiveHolds(P);
    }
}

}  // namespace uart_internal

using namespace uart_internal;

void UartPutThr(PortRecord* P, uint8_t C) {
    platform::CardRegisters regs(P->BaseAddress);
    PutThr(P, regs, C);
}

void UartSendNext(PortRecord* P) { SendNext(P); }

void UartReceive(PortRecord* P, uint8_t Iir) {
    for (;;) {
        const uint8_t c = In(P, uart::RBR);
        P->LastChar = c;
        if (!FlowReceiveTest(P, c)) {
            FlowXoffHighWater(P);
            FlowHardwareHighWater(P);
            if (P->InCount >= P->InSize) {
                if (P->Overflows != UINT16_MAX) ++P->Overflows;
                return;
            }
            *P->InHead = c;
            ++P->InCount;
            P->InHead = RingNext(P->InHead, P->InBuffer, P->InEnd);
        }
        if ((Iir & uart::IIR_FIFO_MASK) == 0) return;
        const uint8_t lsr = In(P, uart::LSR);
        P->LineStatus |= lsr;
        if ((lsr & uart::LSR_DR) == 0) return;
    }
}

namespace {

// The handler for interrupt entry 1..4, compiled into each entry routine
// (one runs for every byte sent).
[[gnu::always_inline]] inline void UartInterrupt(int Entry) {
    PortRecord* P = PortTableSlot(Entry);
    if (P == nullptr) {
        EndOfInterrupt(nullptr);
        return;
    }
    platform::CardRegisters regs(P->BaseAddress);
    for (uint8_t iir = regs.In(uart::IIR); (iir & uart::IIR_NO_INT) == 0; iir = regs.In(uart::IIR)) {
        switch (iir & uart::IIR_CAUSE_MASK) {
        case uart::IIR_RLSI: P->LineStatus |= regs.In(uart::LSR); break;
        case uart::IIR_RDI:
            UartReceive(P, iir);
            regs.Look();
            break;
        case uart::IIR_THRI: [[likely]] TransmitterEmpty(P, regs); break;
        default:
            ModemStatusChange(P);
            regs.Look();
            break;
        }
    }
    EndOfInterrupt(P);
    if (!P->Is8250B) {
        // IER off and on again: a cause still pending makes a new edge for the 8259.
        const uint8_t ier = regs.In(uart::IER);
        regs.Out(uart::IER, 0x00);
        regs.Out(uart::IER, ier);
    }
}

template <int Entry>
void EntryRoutine() {
    UartInterrupt(Entry);
}
constexpr platform::InterruptHandler kEntries[InterruptEntries] = {EntryRoutine<1>, EntryRoutine<2>, EntryRoutine<3>,
                                                                   EntryRoutine<4>};

}  // namespace

platform::InterruptHandler UartEntryRoutine(int Entry) {
    return Entry >= 1 && Entry <= InterruptEntries ? kEntries[Entry - 1] : nullptr;
}
