#pragma once
// The key routine's idle wait as a test sets it: a wait of the test's own
// (one that moves a fake clock on, or types the caller's next keys) in place
// of the platform's. The test programs reach the wait through the linker
// (see key_wait_testing.cpp), so the door carries none of this.
#include <cstdint>

using KeyWaitFunc = void (*)(uint32_t millis);

// The key routine's empty polls and its wait for an ESC pair sleep in wait
// (given the milliseconds until the next duty, at least 1); nullptr restores
// the platform's idle wait.
void SetKeyIdleWait(KeyWaitFunc wait);
