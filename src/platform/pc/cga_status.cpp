#include "platform/pc/cga_status.h"

namespace platform {
namespace {

struct CgaStatusState {
    uint32_t statusReads = 0;  // the raster's place
};

constinit CgaStatusState g;

}  // namespace

uint8_t CgaStatus() {
    // A raster seen through the status port: the display-enable bit drops
    // on every other read (horizontal retrace) and the vertical retrace shows
    // on a few reads out of many, so every retrace wait comes to an end.
    const uint32_t n = g.statusReads++;
    uint8_t value = (n & 1) ? CGA_STATUS_HRETRACE : 0;
    if ((n & 0xFF) >= 0xFC) value |= CGA_STATUS_VRETRACE | CGA_STATUS_HRETRACE;
    return value;
}

}  // namespace platform
