#pragma once
// A day tick counter of the test's own in place of the host clock: the test
// programs reach BiosDayTicks through the linker (see ticks_testing.cpp), so
// the door itself carries none of this.
#include <cstdint>

namespace platform {

// Every reading from now on comes from source (the machine still runs as
// at every reading); nullptr gives back the host clock.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

}  // namespace platform
