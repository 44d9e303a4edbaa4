// The tests' keys go in and out through the keyboard's own queue.
#include "support/keyboard_testing.h"

#include "platform/screen/keyboard.h"

namespace platform {

void KeyQueuePushExtended(uint8_t scan) {
    KeyQueuePush(0);
    KeyQueuePush(scan);
}

void KeyQueueClear() {
    while (KeyboardHasKey()) KeyboardTakeKey();
}

}  // namespace platform
