#pragma once
// The CGA status register as a test sees it: every read counted, and values
// of the test's own for the next reads. The test programs reach the register
// through the linker (see cga_status_testing.cpp), so the door carries none
// of this.
#include <cstdint>

namespace platform {

// How often the status register has been read (by the port and the retrace
// wait alike) since the program started.
uint32_t CgaStatusReadCount();
// The next reads of the status register give these values, in order (at
// most 32); then the raster goes on as before. nullptr, 0 ends a script.
void ScriptCgaStatus(const uint8_t* values, int count);

}  // namespace platform
