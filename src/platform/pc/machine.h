#pragma once
// What the UART driver sees of the PC: I/O ports, the interrupt vector table,
// the interrupt flag, and the BIOS machine identification.
#include <cstdint>
#include <vector>

#include "platform/host/host_line.h"

namespace platform {

// A byte at a 16-bit I/O address: the serial cards' registers, the 8259s at
// 20h/21h and A0h/A1h, the CGA status at 3DAh.
uint8_t IoRead(uint16_t port);
void IoWrite(uint16_t port, uint8_t value);

// Interrupt vectors 0..255; a handler runs with interrupts disabled.
using InterruptHandler = void (*)();
InterruptHandler GetVector(uint8_t vector);
void SetVector(uint8_t vector, InterruptHandler handler);

// The interrupt flag. DisableInterrupts returns the previous state for
// RestoreInterrupts; enabling delivers what is pending.
bool DisableInterrupts();
void RestoreInterrupts(bool previous);
void EnableInterrupts();
bool InterruptsEnabled();

// Delivers pending unmasked interrupts (when the flag is set) and moves bytes
// between the cards and their host lines. Every platform call runs it.
void MachinePoll();

// BIOS model byte at F000h:FFFEh and INT 15h function C0h: returns false
// (carry set) when the BIOS has no configuration table; else fills the
// model, submodel and feature byte 1.
uint8_t BiosModelByte();
bool BiosSystemConfig(uint8_t* model, uint8_t* submodel, uint8_t* feature1);

// Hands the host lines what the cards hold back for a batch, without
// waiting: run before the program blocks anywhere but in the idle wait (a
// file lock, a child program), so the caller sees what came before.
void MachinePushOutput();

// Hands the host lines what the cards still hold, waiting at most maxMillis
// for a slow line; run once at the program's end.
void MachineFlushLines(uint32_t maxMillis);

// The host lines the cards have open, as a child program must be told them
// to reach the same callers: COMn (the card's line) and its setting.
struct CardLineForChild {
    int comNumber = 0;
    ChildLineSetting line;
};
std::vector<CardLineForChild> CardLinesForChild();
// Before a child takes the lines themselves: each line settles (a telnet
// caller's late option answers read), waiting at most maxMillis in all.
void MachineSettleLinesForChild(uint32_t maxMillis);
// The caller's window (columns, rows) as the host line of the card at base
// knows it (a telnet client's report, a pseudo-terminal's size); false where
// it is not known.
bool CardLineWindow(uint16_t base, uint16_t* cols, uint16_t* rows);

}  // namespace platform
