#pragma once
// A line of the test's own for a COM port: the next time the program opens
// COMn's host line it gets this one, not the one COMn names. The test
// programs reach the open through the linker (see host_line_testing.cpp), so
// the door itself carries none of this.
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

// The next open of COMn (1..8) gets line (ownership passes); nullptr forgets
// a line given before and not yet taken.
void SetTestLine(int comNumber, std::unique_ptr<HostLine> line);

}  // namespace platform
