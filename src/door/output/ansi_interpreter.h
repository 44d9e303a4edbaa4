#pragma once
// The local ANSI interpreter: plain writes reach the caller unchanged, and the
// ANSI sequences in them are replayed on the local console here so that the
// sysop sees what the caller sees. Fed one character at a time; a sequence
// split over several writes is still understood.
#include <cstdint>
#include <string_view>

enum class AnsiState : uint8_t {
    Text = 0,      // ordinary characters are drawn
    Escape = 1,    // an ESC was seen
    Sequence = 2,  // inside ESC [, collecting parameters
};

// Feeds one character.
void AnsiWriteChar(char ch);
// Feeds a text, as AnsiWriteChar does character by character; runs of plain
// text reach the console in one write.
void AnsiWriteText(std::string_view text);
// Back to plain text with no parameters collected.
void ResetAnsi();
// Takes the next parameter off the collected ones, modulo 65536 (a missing or
// empty parameter is 0).
uint16_t NextAnsiParam();

// The window clear shared by form feed, ESC [ 2 J and the colour writer's
// "@CLS@": window cleared with the current attribute, tracked cursor to the
// window's top-left, the file display's line count restarted.
void ClearLocalWindow();

// Tests: a fresh interpreter, saved cursor forgotten too.
void ResetAnsiInterpreter();
AnsiState CurrentAnsiState();
