// The test programs are linked with --wrap for ChildGraceMillis (see
// tests/CMakeLists.txt): the door's child programs get the grace a test set,
// else the door's own.
#include "support/child_grace_testing.h"

#include "platform/dos/child.h"

namespace platform {

uint32_t RealChildGraceMillis() __asm__("__real__ZN8platform16ChildGraceMillisEv");
uint32_t WrappedChildGraceMillis() __asm__("__wrap__ZN8platform16ChildGraceMillisEv");

namespace {

struct ChildGrace {
    uint32_t millis = 0;  // 0: the door's own
};

constinit ChildGrace g;

}  // namespace

uint32_t WrappedChildGraceMillis() { return g.millis != 0 ? g.millis : RealChildGraceMillis(); }

void SetChildGraceMillis(uint32_t millis) { g.millis = millis; }

}  // namespace platform
