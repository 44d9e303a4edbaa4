#pragma once
// The key routine's sleep when a poll found nothing: a function of its own,
// apart from the key routine, so that a test can give the routine another
// clock through the linker (tests/support/key_wait_testing.h) while the door
// ships only this one.
#include <cstdint>

// Sleeps in the platform's idle wait for at most millis (at least 1):
// until input arrives, a signal comes, or the time is up.
void KeyIdleWait(uint32_t millis);
