#pragma once
// Keys a test puts into the local keyboard's queue, and takes out again.
#include <cstdint>

namespace platform {

// An extended key: 0, then its scan code.
void KeyQueuePushExtended(uint8_t scan);
// Every key waiting, dropped.
void KeyQueueClear();

}  // namespace platform
