#pragma once
// What the machine has to do at a platform call besides the access itself,
// folded into one countdown: a call costs one decrement and one test until
// the count runs out. It runs out when the clock is to be read again, and
// at once when a duty is raised that the machine takes on now.
#include <cstdint>

namespace platform::pc {

namespace duty {
inline constexpr uint8_t kLevel = 1u << 0;    // a card's interrupt output (or IRQ) changed
inline constexpr uint8_t kService = 1u << 1;  // a card's service is due for more than the clock
inline constexpr uint8_t kDeliver = 1u << 2;  // the master 8259 asks for an interrupt
inline constexpr uint8_t kAll = kLevel | kService | kDeliver;
}  // namespace duty

struct Duties {
    uint8_t raised = duty::kLevel | duty::kService;
    uint8_t taken = duty::kAll;
    // Polls left until the duties run, and what that count started from.
    uint32_t left = 1, span = 1;
    // Polls until the clock is read, counted from the start of the span.
    uint32_t toClock = 1;
    // The last clock reading (monotonic nanoseconds).
    uint64_t clockNs = 0;

    [[gnu::always_inline]] void Raise(uint8_t d) {
        raised |= d;
        if (d & taken) Hurry();
    }
    [[gnu::always_inline]] void Clear(uint8_t d) { raised &= static_cast<uint8_t>(~d); }
    // What the machine takes on from now on; after it has taken on more,
    // Recheck (it may do at once what it now takes on).
    [[gnu::always_inline]] void Take(uint8_t d) { taken = d; }
    void Recheck() {
        if (raised & taken) Hurry();
    }
    // The duties run at the next poll.
    void Hurry() { RestFor(1); }
    // A platform call: true when the duties are to run now.
    [[gnu::always_inline]] bool Poll() { return --left == 0; }
    // The next platform call runs the duties (and may read the clock).
    bool RunNext() const { return left == 1; }
    // At the start of the duties: true when the clock is to be read (then
    // next time `polls` polls on). Polls made while they run count down
    // towards the clock.
    bool ClockDue(uint32_t polls) {
        toClock -= span - left;
        const bool due = toClock == 0;
        if (due) toClock = polls;
        span = left = toClock;
        return due;
    }
    // The clock is read at the next poll.
    void ClockStale() {
        RestFor(1);
        toClock = 1;
    }
    // At their end: they run again when the clock is due, or at the next
    // poll if a duty taken on is still raised.
    void Rest() { RestFor((raised & taken) ? 1 : UINT32_MAX); }

private:
    // The polls of the span so far count towards the clock; the next run
    // comes after `polls` more, or when the clock is due if that is sooner
    // (a span never runs past the clock). A clock due now is read at the
    // next run.
    void RestFor(uint32_t polls) {
        toClock -= span - left;
        if (toClock == 0) toClock = 1;
        span = left = polls < toClock ? polls : toClock;
    }
};

}  // namespace platform::pc
