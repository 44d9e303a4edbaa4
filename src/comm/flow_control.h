#pragma once
// Flow control of the UART driver: by modem lines and by XON/XOFF, on the
// receive side (pausing the remote) and the send side (obeying it). The
// operations fill slots 21..25; the steps run at fixed points of the
// interrupt handler, UartSendNext and PortReadChar.
#include <cstdint>

#include "comm/port.h"

// Slots 21..25.
void FlowSetHardware(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                     uint16_t Options);
FlowState FlowHardwareState(PortRecord* P);
void FlowSetXonXoff(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                    uint16_t Options);
FlowState FlowXonXoffState(PortRecord* P);
void FlowSetXonXoffChars(PortRecord* P, char Xon, char Xoff, bool Resume);

// In the interrupt handler, for a received byte C: true when C is a flow
// character this side obeys, which is then consumed.
bool FlowReceiveTest(PortRecord* P, uint8_t C);
// In the interrupt handler, before C is stored: XOFF, then the modem lines,
// when the input ring has reached its high-water mark.
void FlowXoffHighWater(PortRecord* P);
void FlowHardwareHighWater(PortRecord* P);
// In UartSendNext, for every byte sent: true when sending is held (TxHold set).
inline bool FlowHardwareHold(PortRecord* P) {
    if (((P->ModemStatus ^ P->HwTxLevels) & P->HwTxMask) == 0) return false;
    P->TxHold = TxHeldByModem;
    return true;
}
inline bool FlowXoffHold(PortRecord* P) {
    if ((P->XonXoffOptions & XonXoffTransmit) == 0 || !P->RemoteXoff) return false;
    P->TxHold = TxHeldByXoff;
    return true;
}
// In PortReadChar, after a byte is taken: let the remote resume below the
// low-water marks (each step with interrupts disabled).
void FlowHardwareRelease(PortRecord* P);
void FlowXonXoffRelease(PortRecord* P);
// PortDiscard of the input ends a hold of either kind.
void FlowEndReceiveHolds(PortRecord* P);
