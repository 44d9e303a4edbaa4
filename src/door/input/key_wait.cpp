#include "door/input/key_wait.h"

#include "platform/pc/machine.h"

void KeyIdleWait(uint32_t millis) { platform::IdleWait(millis); }
