#pragma once
// A shorter grace for the child programs the tests end: the door reads it
// through ChildGraceMillis, which the test programs reach through the linker
// (see child_grace_testing.cpp), so the door itself carries none of this.
#include <cstdint>

namespace platform {

// The grace (milliseconds) between the signal and SIGKILL from now on; 0
// gives back the door's own.
void SetChildGraceMillis(uint32_t millis);

}  // namespace platform
