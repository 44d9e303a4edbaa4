#pragma once
// The serial layer's port interface: the port object, the layer's status
// word, the operation table every port operation goes through, and the small
// operations the door calls on top of it.
//
// All of it exists once. The only other flow of control that touches a port
// is the UART interrupt handler; the main flow disables interrupts around the
// steps that change fields the handler also uses.
#include <cstdint>

#include "comm/tick_timer.h"
#include "platform/pc/machine.h"

// ---- CommError: the layer's status word ------------------------------------
//
// 0 is success. An operation that can fail sets it to 0 first and a code on
// failure. A code handed to a port's error hook (PortRaiseError) is the base
// code plus CommReportedOffset, and CommError then holds that reported value.
extern uint16_t CommError;

inline constexpr uint16_t CommOk = 0;
inline constexpr uint16_t CommNoSlot = 2900;        // no free table slot or interrupt entry
inline constexpr uint16_t CommOverrun = 2901;       // read: the UART lost bytes
inline constexpr uint16_t CommParityError = 2902;   // read: a byte arrived with bad parity
inline constexpr uint16_t CommFramingError = 2903;  // read: a byte arrived without its stop bit
inline constexpr uint16_t CommBufferFull = 2921;    // read after dropped input; write into a full ring
inline constexpr uint16_t CommBufferEmpty = 2922;   // read or look-ahead with too few bytes waiting
inline constexpr uint16_t CommTimeout = 2923;       // a wait ran out of time
inline constexpr uint16_t CommAborted = 2926;       // a wait was stopped by the abort hook
inline constexpr uint16_t CommBadSize = 8901;       // buffer size or water mark out of range
inline constexpr uint16_t CommBadBaud = 8903;       // baud rate outside 110..115200
inline constexpr uint16_t CommBadArgument = 8904;   // hardware flow enabled with no option
inline constexpr uint16_t CommNotAvailable = 8905;  // the operation has no driver
inline constexpr uint16_t CommNoUart = 8906;        // nothing answers like a UART at the base
// Arguments the operations refuse without changing anything:
inline constexpr uint16_t CommBadComIndex = 8907;   // COM index outside 0..7 (opens, defaults)
inline constexpr uint16_t CommBadParity = 8908;     // parity past ParitySpace (reported as 18908)
inline constexpr uint16_t CommBadDataBits = 8909;   // data bits outside 5..8 (reported as 18909)
inline constexpr uint16_t CommBadStopBits = 8910;   // stop bits outside 1..2 (reported as 18910)
inline constexpr uint16_t CommBadIndex = 8911;      // look-ahead index 0 (reported as 18911)
inline constexpr uint16_t CommBadIrq = 8912;        // IRQ above 15 (PortSetComDefaults)

inline constexpr uint16_t CommReportedOffset = 10000;

// ---- Option bits of PortRecord::Options --------------------------------------

inline constexpr uint16_t PortOptRestoreUart = 0x0010;  // close writes the snapshot back
inline constexpr uint16_t PortOptDropLines = 0x0020;    // close drops DTR and RTS
inline constexpr uint16_t PortOptRaiseLines = 0x0040;   // PortOpen raises DTR and RTS
inline constexpr uint16_t PortOptHighIrq = 0x1000;      // IRQ on the second controller
inline constexpr uint16_t PortOptDefaults = 0x0077;     // what every open sets

// XonXoffOptions bits.
inline constexpr uint8_t XonXoffReceive = 0x01;   // pause the remote with XOFF/XON
inline constexpr uint8_t XonXoffTransmit = 0x02;  // obey XOFF/XON from the remote

// Hardware flow options (PortSetHardwareFlow).
inline constexpr uint16_t HwFlowUseDtr = 0x01;
inline constexpr uint16_t HwFlowUseRts = 0x02;
inline constexpr uint16_t HwFlowNeedDsr = 0x04;
inline constexpr uint16_t HwFlowNeedCts = 0x08;
inline constexpr uint16_t HwFlowDtrLow = 0x10;
inline constexpr uint16_t HwFlowRtsLow = 0x20;
inline constexpr uint16_t HwFlowDsrLow = 0x40;
inline constexpr uint16_t HwFlowCtsLow = 0x80;

// TxHold values: why sending is held.
inline constexpr uint8_t TxNotHeld = 0;
inline constexpr uint8_t TxHeldByModem = 1;  // CTS/DSR away from the ready level
inline constexpr uint8_t TxHeldByXoff = 2;   // the remote sent XOFF

// Parity of the line format, as PortSetFormat takes it and PortGetFormat and
// PortRecord::Parity give it. The values are the codes the driver stores and
// reports; anything past ParitySpace is refused with CommBadParity.
enum LineParity : uint8_t {
    ParityNone = 0,
    ParityOdd = 1,
    ParityEven = 2,
    ParityMark = 3,   // the parity bit always 1
    ParitySpace = 4,  // the parity bit always 0
};

// State of one kind of flow control.
enum FlowState : uint8_t {
    FlowOff = 0,
    FlowRunning = 1,       // on, nothing held
    FlowSendHeld = 2,      // the remote paused this side
    FlowReceiveHeld = 3,   // this side paused the remote
    FlowBothHeld = 4,
};

// ---- The port object -----------------------------------------------------------

// The UART as it was found at open: put back by PortRestoreSnapshot.
struct UartSnapshot {
    uint8_t Ier = 0;
    uint8_t Mcr = 0;
    uint8_t Lcr = 0;
    uint8_t Dll = 0;
    uint8_t Dlm = 0;
    uint8_t Fifo = 0;  // an IIR reading, taken only on a 16550A
    platform::InterruptHandler Vector = nullptr;  // in force before the port was armed
};

struct PortRecord;
using PortCloseHook = void (*)(PortRecord*& P);
using PortErrorHook = void (*)(void* Context, uint16_t& Code);
using PortAbortHook = bool (*)();

struct PortRecord {
    uint16_t BaseAddress;  // I/O address of the UART's first register
    uint16_t Options;      // PortOpt... bits; PortOptDefaults after an open
    uint16_t InSize;
    uint16_t InCount;      // received bytes waiting
    uint16_t OutSize;
    uint16_t OutCount;     // queued bytes not yet handed to the UART
    uint16_t Overflows;    // bytes dropped on a full input ring since last reported
    uint16_t XoffLevel;    // XON/XOFF high-water mark
    uint16_t XonLevel;     // XON/XOFF low-water mark
    uint16_t HwHighLevel;  // hardware flow high-water mark
    uint16_t HwLowLevel;   // hardware flow low-water mark
    int32_t Baud;
    // Input ring: the handler writes at InHead, the main flow reads at InTail.
    uint8_t* InBuffer;
    uint8_t* InHead;
    uint8_t* InTail;
    uint8_t* InEnd;
    // Output ring: PortWriteChar writes at OutHead, the handler sends from OutTail.
    uint8_t* OutBuffer;
    uint8_t* OutHead;
    uint8_t* OutTail;
    uint8_t* OutEnd;
    uint8_t ComIndex;      // 0 = COM1 ... 7 = COM8
    uint8_t Vector;        // interrupt vector the handler is hooked to
    uint8_t Irq;           // 0..15
    uint8_t IerValue;      // IER while armed: 0Dh
    uint8_t Slot;          // PortTable slot, 1..36
    uint8_t Entry;         // interrupt entry, 1..4
    uint8_t ModemStatus;   // MSR image; delta bits kept until cleared
    uint8_t ModemControl;  // MCR image: DTR, RTS, OUT2
    uint8_t LineStatus;    // LSR image; the handler ORs its readings in
    uint8_t LineControl;   // last written by PortSetFormat; 0 after PortOpenAsIs
    uint8_t XonXoffOptions;
    bool RemoteXoff;       // an XOFF arrived: sending is held
    bool XoffSent;         // this side sent XOFF and owes an XON
    char XonChar;
    char XoffChar;
    bool TxIdle;           // the next queued byte must be started by hand
    bool TxIntOn;          // transmitter-empty interrupt enabled
    bool Is8250B;
    LineParity Parity;
    uint8_t DataBits;      // 5..8
    uint8_t StopBits;      // 1 or 2
    uint8_t LastChar;      // the handler's work byte
    uint8_t TxHold;        // TxNotHeld, TxHeldByModem, TxHeldByXoff
    uint8_t HwTxLevels;    // MSR levels that allow sending (10h CTS, 20h DSR)
    uint8_t HwTxMask;      // MSR bits watched before sending
    uint8_t HwRxLevels;    // ready levels of DTR (bit 0) and RTS (bit 1)
    uint8_t HwRxLines;     // lines used to pause the remote: 1 DTR, 2 RTS
    bool HwRxHeld;         // those lines are away from their ready levels
    PortCloseHook CloseHook;
    PortErrorHook ErrorHook;
    void* ErrorContext;
    PortAbortHook AbortHook;
    UartSnapshot Snapshot;
};

// The hooks an open port starts with: an error hook that does nothing and an
// abort hook that never aborts.
void PortDefaultErrorHook(void* Context, uint16_t& Code);
bool PortDefaultAbortHook();

// ---- The operation table -------------------------------------------------------

struct PortDriver {
    /*  0 */ void (*PortOpen)(PortRecord*& P, uint8_t ComIndex, int32_t Baud, LineParity Parity,
                              uint8_t DataBits, uint8_t StopBits, uint16_t InSize,
                              uint16_t OutSize, uint16_t Options);
    /*  1 */ void (*PortOpenAsIs)(PortRecord*& P, uint8_t ComIndex, uint16_t InSize,
                                  uint16_t OutSize);
    /*  2 */ void (*PortClose)(PortRecord*& P);
    /*  3 */ void (*PortSetFormat)(PortRecord* P, int32_t Baud, LineParity Parity,
                                   uint8_t DataBits, uint8_t StopBits);
    /*  4 */ void (*PortGetFormat)(PortRecord* P, int32_t& Baud, LineParity& Parity,
                                   uint8_t& DataBits, uint8_t& StopBits, bool FromUart);
    /*  5 */ void (*PortSetLines)(PortRecord* P, bool Dtr, bool Rts);
    /*  6 */ void (*PortGetLines)(PortRecord* P, bool& Dtr, bool& Rts);
    /*  7 */ void (*PortReadChar)(PortRecord* P, char& C);
    /*  8 */ void (*PortLookAhead)(PortRecord* P, char& C, uint16_t Index);
    /*  9 */ void (*PortWriteChar)(PortRecord* P, char C);
    /* 10 */ void (*PortStartSending)(PortRecord* P);
    /* 11 */ bool (*PortInputWaiting)(PortRecord* P);
    /* 12 */ bool (*PortCanWrite)(PortRecord* P);
    /* 13 */ void (*PortBreak)(PortRecord* P);
    /* 14 */ void (*PortArm)(PortRecord* P, bool HookVector);
    /* 15 */ void (*PortDisarm)(PortRecord* P, bool RestoreVector);
    /* 16 */ void (*PortSnapshot)(PortRecord* P, UartSnapshot& S);
    /* 17 */ void (*PortRestoreSnapshot)(PortRecord* P, const UartSnapshot& S);
    /* 18 */ void (*PortRaiseError)(PortRecord* P, uint16_t Code);
    /* 19 */ uint8_t (*PortLineStatus)(PortRecord* P);
    /* 20 */ uint8_t (*PortModemStatus)(PortRecord* P);
    /* 21 */ void (*PortSetHardwareFlow)(PortRecord* P, bool Enable, uint16_t HighWater,
                                         uint16_t LowWater, uint16_t Options);
    /* 22 */ FlowState (*PortHardwareFlowState)(PortRecord* P);
    /* 23 */ void (*PortSetXonXoff)(PortRecord* P, bool Enable, uint16_t HighWater,
                                    uint16_t LowWater, uint16_t Options);
    /* 24 */ FlowState (*PortXonXoffState)(PortRecord* P);
    /* 25 */ void (*PortSetXonXoffChars)(PortRecord* P, char Xon, char Xoff, bool Resume);
    /* 26 */ void (*PortBufferCounts)(PortRecord* P, uint16_t& InFree, uint16_t& OutFree,
                                      uint16_t& InUsed, uint16_t& OutUsed);
    /* 27 */ void (*PortDiscard)(PortRecord* P, bool Input, bool Output);
    /* 28 */ void (*PortSetComDefaults)(uint8_t ComIndex, uint16_t Base, uint8_t Irq,
                                        uint8_t Vector);
};

// The table every port operation goes through; the UART driver fills it at
// start-up.
extern PortDriver CommDriver;

// Every operation sets CommError to CommNotAvailable and returns at once:
// functions give false or 0, out-arguments and the port pointer stay as they
// are. Its PortRaiseError only sets CommError to the code, which is all a
// caller needs while no driver is installed.
extern const PortDriver NullDriver;

// ---- The port table ------------------------------------------------------------

inline constexpr int PortTableSlots = 36;   // slots 1..36
inline constexpr int InterruptEntries = 4;  // entries 1..4; entry k serves slot k

// The table itself: slot 1..36 holds the port open there (nullptr when
// free); index 0 is unused. Opens and closes change it (port_table.h).
extern PortRecord* PortTable[PortTableSlots + 1];

// The port in slot 1..36 (nullptr when free or out of range). Compiled in:
// the interrupt handler looks its port up for every byte.
inline PortRecord* PortTableSlot(int Slot) {
    return Slot >= 1 && Slot <= PortTableSlots ? PortTable[Slot] : nullptr;
}

// ---- Operations through the table ------------------------------------------
// Contracts as the door relies on them; the UART driver keeps them.

void PortOpen(PortRecord*& P, uint8_t ComIndex, int32_t Baud, LineParity Parity,
              uint8_t DataBits, uint8_t StopBits, uint16_t InSize, uint16_t OutSize,
              uint16_t Options);
void PortOpenAsIs(PortRecord*& P, uint8_t ComIndex, uint16_t InSize, uint16_t OutSize);
void PortClose(PortRecord*& P);
void PortSetFormat(PortRecord* P, int32_t Baud, LineParity Parity, uint8_t DataBits,
                   uint8_t StopBits);
void PortGetFormat(PortRecord* P, int32_t& Baud, LineParity& Parity, uint8_t& DataBits,
                   uint8_t& StopBits, bool FromUart);
void PortSetLines(PortRecord* P, bool Dtr, bool Rts);
void PortGetLines(PortRecord* P, bool& Dtr, bool& Rts);
void PortReadChar(PortRecord* P, char& C);
void PortLookAhead(PortRecord* P, char& C, uint16_t Index);
// Compiled in: a door writes every byte of its output through it.
inline void PortWriteChar(PortRecord* P, char C) { CommDriver.PortWriteChar(P, C); }
void PortStartSending(PortRecord* P);
bool PortInputWaiting(PortRecord* P);
bool PortCanWrite(PortRecord* P);
void PortBreak(PortRecord* P);
void PortArm(PortRecord* P, bool HookVector);
void PortDisarm(PortRecord* P, bool RestoreVector);
void PortSnapshot(PortRecord* P, UartSnapshot& S);
void PortRestoreSnapshot(PortRecord* P, const UartSnapshot& S);
void PortRaiseError(PortRecord* P, uint16_t Code);
uint8_t PortLineStatus(PortRecord* P);
uint8_t PortModemStatus(PortRecord* P);
void PortSetHardwareFlow(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                         uint16_t Options);
FlowState PortHardwareFlowState(PortRecord* P);
void PortSetXonXoff(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                    uint16_t Options);
FlowState PortXonXoffState(PortRecord* P);
void PortSetXonXoffChars(PortRecord* P, char Xon, char Xoff, bool Resume);
void PortBufferCounts(PortRecord* P, uint16_t& InFree, uint16_t& OutFree, uint16_t& InUsed,
                      uint16_t& OutUsed);
void PortDiscard(PortRecord* P, bool Input, bool Output);
void PortSetComDefaults(uint8_t ComIndex, uint16_t Base, uint8_t Irq, uint8_t Vector);

// ---- Operations on top of the driver, for an open port ---------------------------

// True when the timer has run out (CommError CommTimeout) or the abort hook
// asks to stop (CommAborted).
bool PortWaitCheck(PortRecord* P, TickTimer T);
// Waits until the output ring is empty or Ticks ticks have passed; a time-out
// is reported as 12923 (12926 when aborted) with the bytes still queued.
void PortDrain(PortRecord* P, uint16_t Ticks);
uint16_t PortOutFree(PortRecord* P);
void PortSetDtr(PortRecord* P, bool On);
void PortSetRts(PortRecord* P, bool On);
// The modem status (stored in ModemStatus), whose bits then become
// ModemStatus AND Keep; returns the value from before the AND.
uint8_t PortTakeModemStatus(PortRecord* P, uint8_t Keep);
// Data carrier detect.
bool PortCarrier(PortRecord* P);
// Clears option bits; PortOptHighIrq is never cleared here.
void PortClearOptions(PortRecord* P, uint16_t Bits);
