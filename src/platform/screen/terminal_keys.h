#pragma once
// The terminal's keys as PC keys.
#include <cstdint>

namespace platform {

// Teaches curses the key sequences of xterm-like terminals, with their
// Shift, Ctrl and Alt forms, whatever the terminal description lists.
void DefineTerminalKeys();

// A curses key code as a PC scan code; false for keys the PC has not.
bool ScanCodeForTerminalKey(int code, uint8_t* scan);
// A key that reads as one plain byte (Enter, Backspace): false otherwise.
bool PlainByteForTerminalKey(int code, uint8_t* byte);
// Alt with a letter or digit; false for other characters.
bool AltScanCode(uint32_t ch, uint8_t* scan);

}  // namespace platform
