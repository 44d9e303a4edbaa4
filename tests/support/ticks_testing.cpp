// The test programs are linked with --wrap for BiosDayTicks (see
// tests/CMakeLists.txt): a reading is the door's own, with its platform
// call, and then the test's source's value where one is set.
#include "support/ticks_testing.h"

#include "platform/bios/ticks.h"

namespace platform {

uint32_t RealBiosDayTicks() __asm__("__real__ZN8platform12BiosDayTicksEv");
uint32_t WrappedBiosDayTicks() __asm__("__wrap__ZN8platform12BiosDayTicksEv");

namespace {

struct TestTicks {
    TickSource source = nullptr;
};

constinit TestTicks g;

}  // namespace

uint32_t WrappedBiosDayTicks() {
    const uint32_t host = RealBiosDayTicks();
    return g.source ? g.source() : host;
}

void SetTickSource(TickSource source) { g.source = source; }

}  // namespace platform
