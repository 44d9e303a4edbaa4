#pragma once
// Host lines over inherited descriptors.
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

// fd:N — a connected socket or a terminal; nullptr when N is not open.
std::unique_ptr<HostLine> OpenFdLine(int fd);
// stdio — standard input and output.
std::unique_ptr<HostLine> OpenStdioLine();
// A terminal that a stream line put into raw mode, given back its mode.
void RestoreStreamTerminal();

}  // namespace platform
