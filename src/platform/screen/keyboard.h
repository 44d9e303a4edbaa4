#pragma once
// The local keyboard as PC keys: printable bytes as they are, Enter 13,
// Backspace 8, Tab 9, Esc 27, Ctrl-letters 1..26, extended keys as 0 then the
// scan code.
#include <cstdint>

namespace platform {

bool KeyPressed();   // never blocks
uint8_t ReadKey();   // waits for a key

// Takes the keys waiting now; true when the sysop pressed Alt-H or Esc among
// them (the keys that stop a wait before the session has begun; the others
// are dropped).
bool KeyboardStopPressed();

// Keys as they arrive from the keyboard (an extended key is two bytes): from
// the sysop's seat, and from tests.
void KeyQueuePush(uint8_t key);
void KeyQueuePushExtended(uint8_t scan);
void KeyQueueClear();

}  // namespace platform
