// Finding out what sits at a base address: whether a UART answers there, which
// chip it is, and the FIFO control; and whether the machine is a PS/2.
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"

using namespace uart_internal;

namespace {

// Bits a UART reads back as 0 in IER, IIR and MCR; an empty slot reads FFh.
constexpr uint8_t kIerUnused = 0xF0;
constexpr uint8_t kIirUnused = 0x30;
constexpr uint8_t kMcrUnused = 0xE0;
constexpr uint8_t kScratchPattern = 0xF0;

// The BIOS model byte of a PS/2-class machine and above.
constexpr uint8_t kModelAt = 0xFC;
constexpr uint8_t kSubmodelReserved = 0x80;
constexpr uint8_t kLastAtSubmodel = 0x03;

// FIFO state after FCR C1h, IIR bits 6-7, as a chip type.
UartType TypeFromFifoBits(uint8_t iir) {
    switch (iir & uart::IIR_FIFO_MASK) {
    case uart::IIR_FIFO_ENABLED: return Uart16550A;
    case uart::IIR_FIFO_UNUSABLE: return Uart16550;
    default: return Uart16450;  // no FIFO (01b is no FIFO a driver could use either)
    }
}

}  // namespace

bool UartPresent(uint16_t Base) {
    if ((In(Base, uart::IER) & kIerUnused) != 0) return false;
    if ((In(Base, uart::IIR) & kIirUnused) != 0) return false;
    if ((In(Base, uart::MCR) & kMcrUnused) != 0) return false;
    const uint8_t saved = In(Base, uart::IER);
    Out(Base, uart::IER, 0x00);
    const uint8_t readBack = In(Base, uart::IER);
    Out(Base, uart::IER, saved);
    return readBack == 0x00;
}

UartType UartDetect(uint16_t Base, bool TestPresence) {
    if (TestPresence && !UartPresent(Base)) return UartNone;
    const uint8_t scratch = In(Base, uart::SCR);
    Out(Base, uart::SCR, kScratchPattern);
    if (In(Base, uart::SCR) != kScratchPattern) return Uart8250B;
    Out(Base, uart::SCR, scratch);

    const uint8_t before = In(Base, uart::IIR);
    Out(Base, uart::FCR, uart::FCR_ENABLE_FIFO | uart::FCR_TRIGGER_14);
    const uint8_t after = In(Base, uart::IIR);
    if ((before & uart::IIR_FIFO_MASK) != uart::IIR_FIFO_ENABLED) {
        // The FIFO was off: leave it off. One that was on stays on.
        UartSetFifo(Base, false, 0);
    }
    return TypeFromFifoBits(after);
}

void UartSetFifo(uint16_t Base, bool On, uint8_t Level) {
    Out(Base, uart::FCR, uart::FCR_ENABLE_FIFO);
    if (!On) {
        Out(Base, uart::FCR, 0x00);
        return;
    }
    uint8_t trigger = uart::FCR_TRIGGER_14;
    if (Level < 4) trigger = uart::FCR_TRIGGER_1;
    else if (Level < 8) trigger = uart::FCR_TRIGGER_4;
    else if (Level < 14) trigger = uart::FCR_TRIGGER_8;
    Out(Base, uart::FCR, static_cast<uint8_t>(uart::FCR_ENABLE_FIFO | trigger));
}

bool IsPs2Machine() {
    if (platform::BiosModelByte() > kModelAt) return false;
    uint8_t model = 0, submodel = 0, feature1 = 0;
    if (!platform::BiosSystemConfig(&model, &submodel, &feature1)) return false;
    if (submodel & kSubmodelReserved) return false;
    if (model < kModelAt) return true;
    return model == kModelAt && submodel > kLastAtSubmodel;
}

const char* UartTypeName(uint8_t Type) {
    static const char* const kNames[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
    return Type < 5 ? kNames[Type] : "No UART";
}

const char* ParityName(LineParity Parity) {
    static const char* const kNames[] = {"None", "Odd", "Even", "Mark", "Space"};
    return Parity <= ParitySpace ? kNames[Parity] : "?";
}
