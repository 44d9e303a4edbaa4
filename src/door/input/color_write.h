#pragma once
// The colour writes as the door writes its texts: the colour writer draws
// them (door/output/color_writer.h), and a pause character in a text
// (Ctrl-A) stops the write at the pause prompt until the caller or the sysop
// goes on, read through the key routine.
#include <string_view>

// The text (cut to 255 characters) with its @X colour codes, word codes,
// "@CLS@" and pauses; the hardware cursor is hidden while it draws and put
// at the tracked cursor afterwards. Session.LastWriteLen: what it put on the
// screen. Does not return when the session ends in a pause.
void DoorWriteColor(std::string_view text);
void DoorWriteColorLn(std::string_view text);

// Shows the pause prompt and waits for Space or Enter (or a sysop chat or
// macro), then erases it; the page's line count starts again.
void DoorPause();
