/*
 * Carries out the register side of an 8259: command writes start initialization, select what a
 * command read returns or end interrupts, while data writes finish initialization or set the mask.
 * An ICW1 makes the next data writes count as ICW2, then ICW3 and ICW4 where asked for, so their
 * order matters. Once state_ is Ready again, data writes reach imr_.
 */
#include "platform/pc/pic.h"

#include "hw/pic_8259.h"
#include "hw/uart_16550.h"

namespace platform {

using namespace uart;

void Pic8259::Reset(uint8_t vectorBase, uint8_t mask) {
    *this = Pic8259{};
    vectorBase_ = vectorBase;
    imr_ = mask;
}

void Pic8259::EndOfInterrupt(int input) {
    isr_ &= static_cast<uint8_t>(~(1u << input));
}

uint8_t Pic8259::ReadCommand() const { return readIsr_ ? isr_ : Irr(); }

void Pic8259::WriteCommand(uint8_t value) {
    if (value & PIC_ICW1) {
        // Start of initialization: mask cleared, nothing in service.
        irr_ = isr_ = imr_ = 0;
        // With the levels forgotten, an input still high counts as a new rise at the next
        // SetLines.
        lines_ = 0;
        readIsr_ = false;
        autoEoi_ = false;
        needIcw4_ = value & PIC_ICW1_ICW4;
        single_ = value & PIC_ICW1_SINGLE;
        state_ = InitState::WaitIcw2;
        return;
    }
    if (value & PIC_OCW3) {
        if ((value & PIC_OCW3_READ_ISR) == PIC_OCW3_READ_ISR) readIsr_ = true;
        else if ((value & PIC_OCW3_READ_ISR) == PIC_OCW3_READ_IRR) readIsr_ = false;
        return;
    }
    // OCW2: only the EOI forms matter here (rotation is not modelled).
    if (!(value & PIC_OCW2_EOI)) return;
    if (value & PIC_OCW2_SPECIFIC) {
        EndOfInterrupt(value & PIC_OCW2_LEVEL_MASK);
        return;
    }
    EndOfHighestInterrupt();
}

void Pic8259::WriteData(uint8_t value) {
    switch (state_) {
    case InitState::WaitIcw2:
        // The low three bits are dropped: 0x0F gives base 0x08.
        vectorBase_ = value & 0xF8;
        state_ = single_ ? (needIcw4_ ? InitState::WaitIcw4 : InitState::Ready)
                         : InitState::WaitIcw3;
        break;
    case InitState::WaitIcw3:
        // The ICW3 value goes unused; SetCascadeRequest names the cascade input.
        state_ = needIcw4_ ? InitState::WaitIcw4 : InitState::Ready;
        break;
    case InitState::WaitIcw4:
        autoEoi_ = value & PIC_ICW4_AUTO_EOI;
        state_ = InitState::Ready;
        break;
    case InitState::Ready:
        imr_ = value;
        break;
    }
}

}  // namespace platform
