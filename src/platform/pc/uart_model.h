#pragma once
// The chips a virtual serial card can carry.
namespace platform {

enum class UartModel {
    Uart16550A,  // working 16-byte FIFOs (the default)
    Uart16550,   // FIFOs that report themselves unusable (IIR bits 7:6 = 10b)
    Uart16450,   // no FIFO
    Uart8250B,   // no FIFO, no scratch register
    None,        // nothing answers at the base: every read gives FFh
};

}  // namespace platform
