#pragma once
// The two 8259 interrupt controllers of a PC/AT: the master at 20h/21h, the
// second controller at A0h/A1h cascaded on the master's IRQ 2. Edge
// triggered, fixed priorities (IRQ 0 highest on each), fully nested.
#include <cstdint>
#include <optional>

namespace platform {

class Pic8259 {
public:
    void Reset(uint8_t vectorBase, uint8_t mask);
    // Every input in `wired` at once (bit n is input n): a rise latches a
    // request, a low input withdraws one not yet acknowledged; `rose` marks the inputs that went up (and maybe down and up again)
    // since the last hand-over, so the requests stand as if every change had
    // been handed over when it happened.
    void SetLines(uint8_t levels, uint8_t rose, uint8_t wired) {
        levels &= wired;
        const uint8_t rising = static_cast<uint8_t>(levels & (rose | ~lines_));
        const uint8_t low = static_cast<uint8_t>(wired & ~levels);
        irr_ = static_cast<uint8_t>((irr_ | rising) & ~low);
        lines_ = static_cast<uint8_t>((lines_ & ~wired) | levels);
    }
    // A rise on the input `bit` (one of `wired`, the only one of them high) handed
    // over and acknowledged in one step, when the controller is idle for it:
    // no request latched, the input unmasked, nothing of its priority or
    // above in service. Then IRR, ISR and the inputs stand as SetLines with
    // that edge and Acknowledge would leave them, and the result is true;
    // otherwise nothing changes and the result is false.
    bool AcknowledgeLoneRise(uint8_t bit, uint8_t wired) {
        const uint8_t atOrAbove = static_cast<uint8_t>((bit << 1) - 1);
        if ((irr_ | cascade_) != 0 || (imr_ & bit) != 0 || (isr_ & atOrAbove) != 0) return false;
        lines_ = static_cast<uint8_t>((lines_ & ~wired) | bit);
        if (!autoEoi_) isr_ |= bit;
        return true;
    }
    // The controller's INT output: an unmasked request above everything in service.
    bool HasRequest() const { return Pending() != 0; }
    // Acknowledge: moves the highest request into service; returns its input.
    int Acknowledge() {
        const int input = HighestRequest();
        if (input < 0) return -1;
        const uint8_t bit = static_cast<uint8_t>(1u << input);
        irr_ &= static_cast<uint8_t>(~bit);
        if (!autoEoi_) isr_ |= bit;
        return input;
    }
    uint8_t VectorBase() const { return vectorBase_; }
    // The cascade input (0-7) follows the second controller's INT output.
    void SetCascadeRequest(int input, bool request) {
        cascade_ = request ? static_cast<uint8_t>(1u << input) : uint8_t{0};
    }
    void EndOfInterrupt(int input);  // automatic EOI mode
    // A non-specific end of interrupt: the highest priority in service (the
    // lowest bit set) leaves service.
    void EndOfHighestInterrupt() { isr_ &= static_cast<uint8_t>(isr_ - 1); }

    uint8_t ReadCommand() const;
    uint8_t ReadData() const { return imr_; }
    void WriteCommand(uint8_t value);
    void WriteData(uint8_t value);

    uint8_t Irr() const { return static_cast<uint8_t>(irr_ | cascade_); }
    uint8_t Isr() const { return isr_; }
    uint8_t Imr() const { return imr_; }

private:
    enum class InitState : uint8_t { Ready, WaitIcw2, WaitIcw3, WaitIcw4 };
    // The unmasked requests above everything in service (bit n: input n):
    // nothing of lower priority than the highest input in service gets through.
    uint8_t Pending() const {
        const uint8_t pending = static_cast<uint8_t>((irr_ | cascade_) & ~imr_);
        return isr_ == 0 ? pending : static_cast<uint8_t>(pending & ((isr_ & -isr_) - 1));
    }
    int HighestRequest() const {
        const uint8_t pending = Pending();
        return pending == 0 ? -1 : __builtin_ctz(pending);
    }

    uint8_t irr_ = 0, isr_ = 0, imr_ = 0xFF, lines_ = 0, cascade_ = 0;
    uint8_t vectorBase_ = 0;
    InitState state_ = InitState::Ready;
    bool needIcw4_ = false, single_ = false, readIsr_ = false, autoEoi_ = false;
};

}  // namespace platform
