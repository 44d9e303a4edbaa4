#pragma once
// Every I/O access the program makes (port, written or read, the value), in
// the order it makes them, interrupt handlers included. The programs linked
// with the stand-ins of io_trace_testing.cpp (see tests/CMakeLists.txt) have
// it; the door itself carries none of this.
#include <cstdint>

namespace platform {

using IoTrace = void (*)(uint16_t port, bool write, uint8_t value);
// nullptr stops the trace.
void SetIoTrace(IoTrace trace);

}  // namespace platform
