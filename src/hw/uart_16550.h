#pragma once
// Register map of the PC serial card (8250/16450/16550 family). Pure
// constants: the card model and the UART driver both use these names, so
// neither carries a raw offset or mask.
#include <cstdint>

namespace uart {

// ---- Serial card: offsets from the card's base port ----------------------

// Offset 0 with DLAB clear: receive buffer (read) / transmit holding (write).
inline constexpr uint16_t RBR = 0;
inline constexpr uint16_t THR = 0;
// Offsets 0 and 1 with DLAB set: divisor latch low / high byte.
inline constexpr uint16_t DLL = 0;
inline constexpr uint16_t DLM = 1;

// Interrupt enable register.
inline constexpr uint16_t IER = 1;
inline constexpr uint8_t IER_RDI = 0x01;   // received data available
inline constexpr uint8_t IER_THRI = 0x02;  // transmit holding register empty
inline constexpr uint8_t IER_RLSI = 0x04;  // receiver line status
inline constexpr uint8_t IER_MSI = 0x08;   // modem status
inline constexpr uint8_t IER_MASK = 0x0F;  // the bits a 16550 keeps

// Interrupt identification register (read).
inline constexpr uint16_t IIR = 2;
inline constexpr uint8_t IIR_NO_INT = 0x01;  // set: no interrupt pending
inline constexpr uint8_t IIR_ID_MASK = 0x0E;
inline constexpr uint8_t IIR_CAUSE_MASK = 0x06;  // the cause; a time-out reads as IIR_RDI
inline constexpr uint8_t IIR_MSI = 0x00;      // modem status (lowest)
inline constexpr uint8_t IIR_THRI = 0x02;     // transmitter empty
inline constexpr uint8_t IIR_RDI = 0x04;      // received data at trigger level
inline constexpr uint8_t IIR_RLSI = 0x06;     // receiver line status (highest)
inline constexpr uint8_t IIR_TIMEOUT = 0x0C;  // received data below the trigger
inline constexpr uint8_t IIR_FIFO_MASK = 0xC0;
inline constexpr uint8_t IIR_FIFO_NONE = 0x00;      // 8250/16450: no FIFO
inline constexpr uint8_t IIR_FIFO_UNUSABLE = 0x80;  // 16550: FIFO present, broken
inline constexpr uint8_t IIR_FIFO_ENABLED = 0xC0;   // 16550A: FIFO working

// FIFO control register (write), same offset as IIR.
inline constexpr uint16_t FCR = 2;
inline constexpr uint8_t FCR_ENABLE_FIFO = 0x01;
inline constexpr uint8_t FCR_CLEAR_RCVR = 0x02;
inline constexpr uint8_t FCR_CLEAR_XMIT = 0x04;
inline constexpr uint8_t FCR_DMA_SELECT = 0x08;
inline constexpr uint8_t FCR_TRIGGER_MASK = 0xC0;
inline constexpr uint8_t FCR_TRIGGER_1 = 0x00;
inline constexpr uint8_t FCR_TRIGGER_4 = 0x40;
inline constexpr uint8_t FCR_TRIGGER_8 = 0x80;
inline constexpr uint8_t FCR_TRIGGER_14 = 0xC0;

// Line control register.
inline constexpr uint16_t LCR = 3;
inline constexpr uint8_t LCR_WLEN_MASK = 0x03;
inline constexpr uint8_t LCR_WLEN5 = 0x00;
inline constexpr uint8_t LCR_WLEN6 = 0x01;
inline constexpr uint8_t LCR_WLEN7 = 0x02;
inline constexpr uint8_t LCR_WLEN8 = 0x03;
inline constexpr uint8_t LCR_STOP = 0x04;    // 2 stop bits (1.5 with 5 bits)
inline constexpr uint8_t LCR_PARITY = 0x08;  // parity enable
inline constexpr uint8_t LCR_EPAR = 0x10;    // even parity
inline constexpr uint8_t LCR_SPAR = 0x20;    // stick parity (mark/space)
inline constexpr uint8_t LCR_SBC = 0x40;     // set break
inline constexpr uint8_t LCR_DLAB = 0x80;    // divisor latch access

// Modem control register.
inline constexpr uint16_t MCR = 4;
inline constexpr uint8_t MCR_DTR = 0x01;
inline constexpr uint8_t MCR_RTS = 0x02;
inline constexpr uint8_t MCR_OUT1 = 0x04;
inline constexpr uint8_t MCR_OUT2 = 0x08;  // gates the card's IRQ line on a PC
inline constexpr uint8_t MCR_LOOP = 0x10;
inline constexpr uint8_t MCR_MASK = 0x1F;

// Line status register.
inline constexpr uint16_t LSR = 5;
inline constexpr uint8_t LSR_DR = 0x01;     // data ready
inline constexpr uint8_t LSR_OE = 0x02;     // overrun error
inline constexpr uint8_t LSR_PE = 0x04;     // parity error
inline constexpr uint8_t LSR_FE = 0x08;     // framing error
inline constexpr uint8_t LSR_BI = 0x10;     // break interrupt
inline constexpr uint8_t LSR_THRE = 0x20;   // transmit holding register empty
inline constexpr uint8_t LSR_TEMT = 0x40;   // transmitter empty
inline constexpr uint8_t LSR_FIFOE = 0x80;  // error somewhere in the RX FIFO
inline constexpr uint8_t LSR_BRK_ERROR_BITS = 0x1E;  // OE | PE | FE | BI

// Modem status register.
inline constexpr uint16_t MSR = 6;
inline constexpr uint8_t MSR_DCTS = 0x01;  // CTS changed
inline constexpr uint8_t MSR_DDSR = 0x02;  // DSR changed
inline constexpr uint8_t MSR_TERI = 0x04;  // RI trailing edge
inline constexpr uint8_t MSR_DDCD = 0x08;  // DCD changed
inline constexpr uint8_t MSR_CTS = 0x10;
inline constexpr uint8_t MSR_DSR = 0x20;
inline constexpr uint8_t MSR_RI = 0x40;
inline constexpr uint8_t MSR_DCD = 0x80;
inline constexpr uint8_t MSR_ANY_DELTA = 0x0F;

// Scratch register (absent on the 8250B).
inline constexpr uint16_t SCR = 7;

// Number of ports a card occupies.
inline constexpr uint16_t PORT_COUNT = 8;

// FIFO depth of the 16550A, both directions.
inline constexpr int FIFO_SIZE = 16;

// Divisor for a speed: the card's clock is 1.8432 MHz / 16.
inline constexpr uint32_t BAUD_BASE = 115200;

}  // namespace uart
