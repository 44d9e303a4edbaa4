// The test programs are linked with --wrap for CgaStatus (see
// tests/CMakeLists.txt): every read goes through the stand-in below, which
// counts it and lets the raster go on as the door has it, then gives a
// scripted value in its place while a script lasts.
#include "support/cga_status_testing.h"

#include "platform/pc/cga_status.h"

namespace platform {

uint8_t RealCgaStatus() __asm__("__real__ZN8platform9CgaStatusEv");
uint8_t WrappedCgaStatus() __asm__("__wrap__ZN8platform9CgaStatusEv");

namespace {

constexpr int kMaxScript = 32;

struct CgaStatusScript {
    uint32_t reads = 0;
    uint8_t values[kMaxScript] = {};
    int next = 0, end = 0;
};

constinit CgaStatusScript g;

}  // namespace

uint8_t WrappedCgaStatus() {
    ++g.reads;
    const uint8_t raster = RealCgaStatus();
    return g.next < g.end ? g.values[g.next++] : raster;
}

uint32_t CgaStatusReadCount() { return g.reads; }

void ScriptCgaStatus(const uint8_t* values, int count) {
    if (count < 0) count = 0;
    if (count > kMaxScript) count = kMaxScript;
    for (int i = 0; i < count; ++i) g.values[i] = values[i];
    g.next = 0;
    g.end = count;
}

}  // namespace platform
