#pragma once
// Register map of the two 8259 programmable interrupt controllers of a PC.
// Pure constants, used by the UART driver (masks and end of interrupt) and by
// the virtual card's controller model. They keep the serial map's namespace,
// since both sides always name the two chips together.
#include <cstdint>

namespace uart {

inline constexpr uint16_t PIC1_CMD = 0x20;
inline constexpr uint16_t PIC1_DATA = 0x21;  // interrupt mask register
inline constexpr uint16_t PIC2_CMD = 0xA0;
inline constexpr uint16_t PIC2_DATA = 0xA1;

// Initialization command words.
inline constexpr uint8_t PIC_ICW1 = 0x10;       // marks a command as ICW1
inline constexpr uint8_t PIC_ICW1_ICW4 = 0x01;  // ICW4 follows
inline constexpr uint8_t PIC_ICW1_SINGLE = 0x02;  // no cascade: ICW3 skipped
inline constexpr uint8_t PIC_ICW1_LEVEL = 0x08;
inline constexpr uint8_t PIC_ICW4_8086 = 0x01;
inline constexpr uint8_t PIC_ICW4_AUTO_EOI = 0x02;

// Operation command words on the command port.
inline constexpr uint8_t PIC_OCW2_EOI = 0x20;       // end of interrupt
inline constexpr uint8_t PIC_OCW2_SPECIFIC = 0x40;  // with the level in bits 2:0
inline constexpr uint8_t PIC_OCW2_LEVEL_MASK = 0x07;
inline constexpr uint8_t PIC_EOI = PIC_OCW2_EOI;                        // 20h
inline constexpr uint8_t PIC_SPECIFIC_EOI = PIC_OCW2_EOI | PIC_OCW2_SPECIFIC;  // 60h+n
inline constexpr uint8_t PIC_OCW3 = 0x08;           // marks a command as OCW3
inline constexpr uint8_t PIC_OCW3_READ_IRR = 0x0A;  // next command-port read: IRR
inline constexpr uint8_t PIC_OCW3_READ_ISR = 0x0B;  // next command-port read: ISR

// The slave 8259 hangs on the master's IRQ 2.
inline constexpr int PIC_CASCADE_IRQ = 2;

// Vectors the BIOS programs: IRQ 0-7 at 08h-0Fh, IRQ 8-15 at 70h-77h.
inline constexpr uint8_t PIC1_VECTOR_BASE = 0x08;
inline constexpr uint8_t PIC2_VECTOR_BASE = 0x70;

}  // namespace uart
