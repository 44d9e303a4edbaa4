#pragma once
// The PortDriver for the PC's 8250/16450/16550 UARTs, interrupt driven
// through the 8259s. The door reaches it only through the operation table.
#include <cstdint>

#include "comm/port.h"

enum UartType : uint8_t {
    UartNone = 0,
    Uart8250B = 1,
    Uart16450 = 2,  // also an 8250A
    Uart16550 = 3,  // FIFO present but unusable
    Uart16550A = 4,
};
// "No UART", "8250B", "8250A/16450", "16550", "16550A".
const char* UartTypeName(uint8_t Type);
// "None", "Odd", "Even", "Mark", "Space"; "?" past ParitySpace.
const char* ParityName(LineParity Parity);

// The operation table of this driver: all 29 slots.
extern const PortDriver UartDriver;

// Start-up: the 29 operations into CommDriver, the COM defaults as at boot,
// all four interrupt entries free.
void UartDriverInit();

// How COM3 and COM4 get their addresses at every open.
enum class Com34Addresses : uint8_t {
    Ps2 = 0,          // the PS/2 values
    Standard = 1,     // the standard values
    Ps2OnPs2 = 2,     // the PS/2 values on a PS/2, else the standard ones
    KeepDefaults = 3, // the defaults as they stand
};
inline constexpr Com34Addresses Com34AddressMode = Com34Addresses::Ps2OnPs2;

// The COM defaults of an index 0..7 as they stand now.
struct ComDefault {
    uint16_t Base;
    uint8_t Irq;
    uint8_t Vector;
};
ComDefault UartComDefault(uint8_t ComIndex);

// Internal routines, open for tests.
bool UartPresent(uint16_t Base);
UartType UartDetect(uint16_t Base, bool TestPresence);
void UartSetFifo(uint16_t Base, bool On, uint8_t Level);
bool IsPs2Machine();
void UartSendNext(PortRecord* P);
void UartPutThr(PortRecord* P, uint8_t C);
void UartReceive(PortRecord* P, uint8_t Iir);
// The four entry routines as hooked into the vector table.
platform::InterruptHandler UartEntryRoutine(int Entry);
