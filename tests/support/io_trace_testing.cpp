// The programs that trace the driver's accesses are linked with --wrap for
// IoRead and IoWrite (see tests/CMakeLists.txt): every access the driver and
// its handlers make comes here first. A write is recorded before it reaches
// the port (a handler it starts records after it), a read after (the
// handlers that run before it recorded first).
#include "support/io_trace_testing.h"

namespace platform {

uint8_t RealIoRead(uint16_t port) __asm__("__real__ZN8platform6IoReadEt");
void RealIoWrite(uint16_t port, uint8_t value) __asm__("__real__ZN8platform7IoWriteEth");
uint8_t WrappedIoRead(uint16_t port) __asm__("__wrap__ZN8platform6IoReadEt");
void WrappedIoWrite(uint16_t port, uint8_t value) __asm__("__wrap__ZN8platform7IoWriteEth");

namespace {
IoTrace g_trace = nullptr;
}  // namespace

void SetIoTrace(IoTrace trace) { g_trace = trace; }

uint8_t WrappedIoRead(uint16_t port) {
    const uint8_t v = RealIoRead(port);
    if (g_trace) g_trace(port, false, v);
    return v;
}

void WrappedIoWrite(uint16_t port, uint8_t value) {
    if (g_trace) g_trace(port, true, value);
    RealIoWrite(port, value);
}

}  // namespace platform
