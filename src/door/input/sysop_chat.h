#pragma once
// Sysop chat: the sysop and the caller type to each other, line by line with
// word wrap. Runs inside one poll of the key routine.
#include "core/counted_string.h"

// With ChatActive set: runs a whole chat, returning when it ends. With
// ChatActive clear: shows only the end text.
void SysopChat();

// The word wrap applied after each typed character (the last one of the
// line, not yet shown). May shorten the line and erase characters on both
// screens; true when the rest of the line must go to a new line.
bool ChatWrap(String255& line);
