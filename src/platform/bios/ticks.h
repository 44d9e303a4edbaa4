#pragma once
// The BIOS day tick counter: ticks since local midnight at 1193182/65536 per
// second, 1573040 a day, back to 0 at midnight.
#include <cstdint>

namespace platform {

constexpr uint32_t kTicksPerDay = 1573040;

// Reading the counter is a platform call: pending interrupts are delivered.
uint32_t BiosDayTicks();

// Ticks of the host clock for a local time of day in seconds (with fraction).
uint32_t TicksForSecondOfDay(double seconds);

}  // namespace platform
