#pragma once
// Shared by the UART driver's source files: register access at a port's base
// and the operations that live in one file but are called from another.
#include <cstdint>

#include "comm/port.h"
#include "hw/uart_16550.h"
#include "platform/pc/machine.h"
#include "platform/pc/port_io.h"

namespace uart_internal {

// Compiled in where the driver names the register (see platform/pc/port_io.h).
[[gnu::always_inline]] inline uint8_t In(uint16_t base, uint16_t reg) { return platform::IoReadAt(base, reg); }
[[gnu::always_inline]] inline void Out(uint16_t base, uint16_t reg, uint8_t value) {
    platform::IoWriteAt(base, reg, value);
}
[[gnu::always_inline]] inline uint8_t In(const PortRecord* P, uint16_t reg) { return In(P->BaseAddress, reg); }
[[gnu::always_inline]] inline void Out(const PortRecord* P, uint16_t reg, uint8_t value) {
    Out(P->BaseAddress, reg, value);
}

// Interrupts off for a scope; the flag comes back as it was. Compiled in, as
// the register accesses are: a driver clears the flag around every byte.
class InterruptsOff {
public:
    InterruptsOff() : previous_(platform::pc::ClearInterruptFlag()) {}
    [[gnu::always_inline]] ~InterruptsOff() { platform::pc::RestoreInterruptFlag(previous_); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool previous_;
};

// IER while the port is armed: received data, line status, modem status; and
// with the transmitter-empty interrupt on while sending.
inline constexpr uint8_t kIerArmed = uart::IER_RDI | uart::IER_RLSI | uart::IER_MSI;  // 0Dh
inline constexpr uint8_t kIerSending = kIerArmed | uart::IER_THRI;                    // 0Fh

// How long a wait on the transmitter may last, in ticks (110 to 165 ms): the
// card empties THR within a character time of its host line once the line
// takes output, so this covers a 300-baud line and ends a wait on a line
// that has stalled. Counted in time, not in reads: reads of the card cost
// next to nothing, a slow host line's delay does not shrink with them.
inline constexpr int32_t kTransmitterWaitTicks = 2;

// A ring pointer one step on, wrapped at the end.
inline uint8_t* RingNext(uint8_t* at, uint8_t* start, uint8_t* end) {
    ++at;
    return at == end ? start : at;
}

// Operations of uart_format.cpp.
void SetFormat(PortRecord* P, int32_t Baud, LineParity Parity, uint8_t DataBits,
               uint8_t StopBits);
void GetFormat(PortRecord* P, int32_t& Baud, LineParity& Parity, uint8_t& DataBits,
               uint8_t& StopBits, bool FromUart);
void SetLines(PortRecord* P, bool Dtr, bool Rts);
void GetLines(PortRecord* P, bool& Dtr, bool& Rts);
void Break(PortRecord* P);
void Snapshot(PortRecord* P, UartSnapshot& S);
void RestoreSnapshot(PortRecord* P, const UartSnapshot& S);
// Restore steps without the final status reads (PortClose uses them).
void RestoreSnapshotRegisters(PortRecord* P, const UartSnapshot& S);
// Reads LSR, MSR, RBR and IIR so that no cause stays pending.
void ClearPendingCauses(const PortRecord* P);
// The same reads, keeping LSR in LineStatus and MSR in ModemStatus.
void TakeStatusClearingCauses(PortRecord* P);
// The COM index whose default base is Base, or -1.
int ComIndexOfDefaultBase(uint16_t Base);
uint8_t DefaultVectorOf(int ComIndex);

// Operations of uart_io.cpp.
void ReadChar(PortRecord* P, char& C);
void LookAhead(PortRecord* P, char& C, uint16_t Index);
void WriteChar(PortRecord* P, char C);
void StartSending(PortRecord* P);
bool InputWaiting(PortRecord* P);
bool CanWrite(PortRecord* P);
void RaiseError(PortRecord* P, uint16_t Code);
uint8_t LineStatus(PortRecord* P);
uint8_t ModemStatus(PortRecord* P);
void BufferCounts(PortRecord* P, uint16_t& InFree, uint16_t& OutFree, uint16_t& InUsed,
                  uint16_t& OutUsed);
void Discard(PortRecord* P, bool Input, bool Output);
// Waits until LSR shows Bit, at most kTransmitterWaitTicks, sleeping in the
// idle wait while the bit does not come; returns the last LSR value read.
// The first read mostly shows it: the rest of the wait (WaitForLsrAgain,
// `reads` reads made) only when not.
uint8_t WaitForLsrAgain(const PortRecord* P, uint8_t Bit, int reads);
// Within a step that holds the card's registers, or on its own.
[[gnu::always_inline]] inline uint8_t WaitForLsr(const PortRecord* P, platform::CardRegisters& regs, uint8_t Bit) {
    const uint8_t lsr = regs.In(uart::LSR);
    if (lsr & Bit) return lsr;
    const uint8_t again = WaitForLsrAgain(P, Bit, 1);
    regs.Look();
    return again;
}
inline uint8_t WaitForLsr(const PortRecord* P, uint8_t Bit) {
    platform::CardRegisters regs(P->BaseAddress);
    return WaitForLsr(P, regs, Bit);
}

}  // namespace uart_internal
