#pragma once
// The local keyboard as PC keys: printable bytes as they are, Enter 13,
// Backspace 8, Tab 9, Esc 27, Ctrl-letters 1..26, extended keys as 0 then the
// scan code.
#include <cstdint>

namespace platform {

// Whether a key waits, taking what the terminal has typed when the queue is
// empty; never blocks. The program's key look (platform/pump/pump.h) runs
// the machine, the seat and the screen around it.
bool KeyboardHasKey();
// The next key; only after KeyboardHasKey said one waits (else 0).
uint8_t KeyboardTakeKey();

// A key as it arrives from elsewhere than the terminal (the sysop's seat):
// an extended key comes as two, 0 and then its scan code.
void KeyQueuePush(uint8_t key);

}  // namespace platform
