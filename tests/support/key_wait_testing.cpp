// The test programs are linked with --wrap for KeyIdleWait (see
// tests/CMakeLists.txt): every sleep of the key routine goes through the
// stand-in below, which gives it to the wait a test has set, and else to the
// door's own.
#include "support/key_wait_testing.h"

void RealKeyIdleWait(uint32_t millis) __asm__("__real__Z11KeyIdleWaitj");
void WrappedKeyIdleWait(uint32_t millis) __asm__("__wrap__Z11KeyIdleWaitj");

namespace {

struct KeyWaitStandIn {
    KeyWaitFunc wait = nullptr;  // nullptr: the door's own
};

constinit KeyWaitStandIn g;

}  // namespace

void WrappedKeyIdleWait(uint32_t millis) {
    if (g.wait) g.wait(millis);
    else RealKeyIdleWait(millis);
}

void SetKeyIdleWait(KeyWaitFunc wait) { g.wait = wait; }
