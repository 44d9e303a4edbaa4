#include "platform/pc/cga_status.h"

namespace platform {
namespace {

constexpr int kMaxScriptedStatus = 32;

struct CgaStatusState {
    uint32_t statusReads = 0;
    uint8_t script[kMaxScriptedStatus] = {};
    int scriptNext = 0, scriptEnd = 0;
};

constinit CgaStatusState g;

}  // namespace

uint8_t CgaStatus() {
    // A raster seen through the status port: the display-enable bit drops
    // on every other read (horizontal retrace) and the vertical retrace shows
    // on a few reads out of many, so every retrace wait comes to an end.
    const uint32_t n = g.statusReads++;
    if (g.scriptNext < g.scriptEnd) return g.script[g.scriptNext++];
    uint8_t value = (n & 1) ? CGA_STATUS_HRETRACE : 0;
    if ((n & 0xFF) >= 0xFC) value |= CGA_STATUS_VRETRACE | CGA_STATUS_HRETRACE;
    return value;
}

uint32_t CgaStatusReadCount() { return g.statusReads; }

void ScriptCgaStatus(const uint8_t* values, int count) {
    if (count < 0) count = 0;
    if (count > kMaxScriptedStatus) count = kMaxScriptedStatus;
    for (int i = 0; i < count; ++i) g.script[i] = values[i];
    g.scriptNext = 0;
    g.scriptEnd = count;
}

}  // namespace platform
