// Flow control: pausing the remote when the input ring fills (XOFF or the
// modem lines) and obeying the remote's pauses (XOFF or CTS/DSR).
#include "comm/flow_control.h"

#include "comm/uart_driver.h"
#include "comm/uart_internal.h"

using namespace uart_internal;

namespace {

constexpr uint16_t kMinWaterMark = 10;

// Both marks must lie in 10..InSize, the low one no higher than the high one. With InSize 1024,
// 1000/200 passes and 1000/5 fails; a ring under 10 bytes admits no marks.
bool MarksValid(const PortRecord* P, uint16_t high, uint16_t low) {
    return high >= kMinWaterMark && high <= P->InSize && low >= kMinWaterMark && low <= high;
}

// Option bits of PortSetHardwareFlow as the record keeps them: the line or
// status bit, and the option that makes its ready level low.
struct HwLine {
    uint16_t use;
    uint16_t lowLevel;
    uint8_t bit;
};
constexpr HwLine kSendLines[] = {
    {HwFlowNeedDsr, HwFlowDsrLow, uart::MSR_DSR},
    {HwFlowNeedCts, HwFlowCtsLow, uart::MSR_CTS},
};
constexpr HwLine kReceiveLines[] = {
    {HwFlowUseDtr, HwFlowDtrLow, uart::MCR_DTR},
    {HwFlowUseRts, HwFlowRtsLow, uart::MCR_RTS},
};

}  // namespace

void FlowSetHardware(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                     uint16_t Options) {
    CommError = 0;
    if (!Enable) {
        // The levels and marks may stay, since the high-water and send steps test these masks
        // first.
        InterruptsOff off;
        P->HwRxLines = 0;
        P->HwTxMask = 0;
        return;
    }
    if (Options == 0) {
        RaiseError(P, CommBadArgument + CommReportedOffset);
        return;
    }
    if (!MarksValid(P, HighWater, LowWater)) {
        RaiseError(P, CommBadSize + CommReportedOffset);
        return;
    }
    // A level bit is set where high means ready. DSR and CTS both used, with HwFlowCtsLow given,
    // make txMask DSR|CTS and txLevels DSR alone; FlowHardwareHold then holds while DSR is low or
    // CTS is high.
    uint8_t txLevels = 0, txMask = 0, rxLevels = 0, rxLines = 0;
    for (const HwLine& line : kSendLines) {
        if ((Options & line.use) == 0) continue;
        txMask |= line.bit;
        if ((Options & line.lowLevel) == 0) txLevels |= line.bit;
    }
    for (const HwLine& line : kReceiveLines) {
        if ((Options & line.use) == 0) continue;
        rxLines |= line.bit;
        if ((Options & line.lowLevel) == 0) rxLevels |= line.bit;
    }
    // The interrupt handler must not meet a new mask with old levels, or one new mark with one
    // old.
    InterruptsOff off;
    P->HwTxLevels = txLevels;
    P->HwTxMask = txMask;
    P->HwRxLevels = rxLevels;
    P->HwRxLines = rxLines;
    P->HwHighLevel = HighWater;
    P->HwLowLevel = LowWater;
}

FlowState FlowHardwareState(PortRecord* P) {
    if (P->HwRxLines == 0 && P->HwTxMask == 0) return FlowOff;
    // TxHold names one reason at a time, so sending stopped by XOFF does not count here.
    const bool sendHeld = P->TxHold == TxHeldByModem;
    if (P->HwRxHeld && sendHeld) return FlowBothHeld;
    if (sendHeld) return FlowSendHeld;
    if (P->HwRxHeld) return FlowReceiveHeld;
    return FlowRunning;
}

void FlowSetXonXoff(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                    uint16_t Options) {
    CommError = 0;
    if (!Enable) {
        P->XonXoffOptions = 0;
        return;
    }
    // The marks matter only to the receive side; with XonXoffTransmit alone they are stored
    // unchecked.
    if ((Options & XonXoffReceive) && !MarksValid(P, HighWater, LowWater)) {
        RaiseError(P, CommBadSize + CommReportedOffset);
        return;
    }
    InterruptsOff off;
    P->XonXoffOptions = static_cast<uint8_t>(Options & 0xFF);
    P->XoffLevel = HighWater;
    P->XonLevel = LowWater;
    P->RemoteXoff = false;
    P->XoffSent = false;
}

FlowState FlowXonXoffState(PortRecord* P) {
    if (P->XonXoffOptions == 0) return FlowOff;
    if (P->XoffSent && P->RemoteXoff) return FlowBothHeld;
    if (P->XoffSent) return FlowReceiveHeld;
    if (P->RemoteXoff) return FlowSendHeld;
    return FlowRunning;
}

// Resume drops the remote's pause and restarts queued output, even when the new characters are
// then refused. Equal characters are refused because FlowReceiveTest could not tell them apart;
// the old pair stays.
void FlowSetXonXoffChars(PortRecord* P, char Xon, char Xoff, bool Resume) {
    if (Resume && P->RemoteXoff) {
        P->RemoteXoff = false;
        if (P->OutCount > 0) StartSending(P);
    }
    if (Xon != Xoff) {
        P->XonChar = Xon;
        P->XoffChar = Xoff;
    }
}

bool FlowReceiveTest(PortRecord* P, uint8_t C) {
    if ((P->XonXoffOptions & XonXoffTransmit) == 0) return false;
    if (C == static_cast<uint8_t>(P->XoffChar)) {
        P->RemoteXoff = true;
        return true;
    }
    if (C == static_cast<uint8_t>(P->XonChar)) {
        P->RemoteXoff = false;
        // Sending stopped with bytes still queued, so the XON itself has to start the next one.
        if (P->OutCount != 0) UartSendNext(P);
        return true;
    }
    return false;
}

// XoffSent lets one XOFF out per pause, however many bytes still arrive above the mark.
void FlowXoffHighWater(PortRecord* P) {
    if ((P->XonXoffOptions & XonXoffReceive) && P->InCount >= P->XoffLevel && !P->XoffSent) {
        P->XoffSent = true;
        // Ahead of the queued output, outside the send ring.
        UartPutThr(P, static_cast<uint8_t>(P->XoffChar));
    }
}

void FlowHardwareHighWater(PortRecord* P) {
    if (P->HwRxLines != 0 && P->InCount >= P->HwHighLevel && !P->HwRxHeld) {
        // The flip turns each used line from ready to not ready whichever level means ready, and
        // the same flip undoes it. With RTS used, 0x0B becomes 0x09 and later 0x0B again; HwRxHeld
        // keeps the flips in pairs.
        P->ModemControl ^= P->HwRxLines;
        P->HwRxHeld = true;
        Out(P, uart::MCR, P->ModemControl);
    }
}

void FlowHardwareRelease(PortRecord* P) {
    InterruptsOff off;
    // Strictly below the mark: with marks 1000/200 the remote pauses at 1000 and resumes at 199.
    // The gap keeps the lines from toggling on every byte.
    if (P->HwRxLines != 0 && P->HwRxHeld && P->InCount < P->HwLowLevel) {
        P->ModemControl ^= P->HwRxLines;
        Out(P, uart::MCR, P->ModemControl);
        P->HwRxHeld = false;
    }
}

void FlowXonXoffRelease(PortRecord* P) {
    InterruptsOff off;
    if (P->XonXoffOptions != 0 && P->XoffSent && P->InCount < P->XonLevel) {
        P->XoffSent = false;
        UartPutThr(P, static_cast<uint8_t>(P->XonChar));
    }
}

// Ends a pause whatever the ring count is. The lines are set to their ready levels rather than
// flipped, one at a time, each call passing the other line as ModemControl has it.
void FlowEndReceiveHolds(PortRecord* P) {
    if (P->HwRxHeld) {
        P->HwRxHeld = false;
        const bool rtsNow = (P->ModemControl & uart::MCR_RTS) != 0;
        if (P->HwRxLines & uart::MCR_DTR) {
            SetLines(P, (P->HwRxLevels & uart::MCR_DTR) != 0, rtsNow);
        }
        if (P->HwRxLines & uart::MCR_RTS) {
            SetLines(P, (P->ModemControl & uart::MCR_DTR) != 0,
                     (P->HwRxLevels & uart::MCR_RTS) != 0);
        }
    }
    if (P->XonXoffOptions != 0 && P->XoffSent) {
        P->XoffSent = false;
        WriteChar(P, P->XonChar);
    }
}
