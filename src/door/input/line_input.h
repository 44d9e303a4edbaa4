#pragma once
// Reading a short line from the caller or the sysop, with echo and simple
// editing, on top of the key routine.
#include <cstdint>

#include "core/counted_string.h"

// Reads until Enter, or until the sysop interrupts (a chat or a macro);
// returns what was typed, without the Enter. Nothing is sent for the Enter.
String255 DoorReadLine(uint8_t maxLength);

// Applies one key to the line, echoing to the caller and the local screen.
String255 EditLineKey(const String255& line, char key, uint8_t maxLength);
