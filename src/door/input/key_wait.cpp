/*
 * Hands the wait straight to the platform; the caller keeps millis at least 1.
 */
#include "door/input/key_wait.h"

#include "platform/pump/pump.h"

void KeyIdleWait(uint32_t millis) { platform::IdleWait(millis); }
