#pragma once
// The local ANSI interpreter: plain writes reach the caller unchanged, and the
// ANSI sequences in them are replayed on the local console here so that the
// sysop sees what the caller sees. Fed one character at a time; a sequence
// split over several writes is still understood.
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class AnsiState : uint8_t {
    Text = 0,      // ordinary characters are drawn
    Escape = 1,    // an ESC was seen
    Sequence = 2,  // inside ESC [, collecting parameters
    // Inside an ESC [ sequence of a colour write that the interpreter does
    // not know (ESC [ ? 25 l): dropped up to and including its final byte.
    Skipping = 3,
    // After ESC and an intermediate byte in a colour write (ESC ( B): dropped
    // up to and including its final byte.
    EscapeIntermediate = 4,
};

// Feeds one character.
void AnsiWriteChar(char ch);
// Feeds a text, as AnsiWriteChar does character by character; runs of plain
// text reach the console in one write.
void AnsiWriteText(std::string_view text);
// Carries out, on the local console, the ANSI sequence of a colour write
// that starts at text[0] (an ESC, or the rest of a sequence an earlier write
// left open) and returns how many characters it took: up to the sequence's
// end or the end of the text. Unlike a plain write, a screen clear here
// leaves the file display's page count alone (the caller's page is counted
// by lines, whatever clears it), and a sequence with bytes the interpreter
// does not know is dropped whole rather than partly shown as text. The
// console cursor must stand where the sequence begins. *cursorMoved tells
// whether a command that may move the console cursor ran (a colour, a line
// clear and a save never do; nor does a sequence dropped or still open).
std::size_t AnsiCarryOutSequence(std::string_view text, bool* cursorMoved);
// Back to plain text with no parameters collected.
void ResetAnsi();
// Takes the next parameter off the collected ones, modulo 65536 (a missing or
// empty parameter is 0).
uint16_t NextAnsiParam();

// The window clear shared by form feed, ESC [ 2 J and the colour writer's
// "@CLS@": window cleared with the current attribute, tracked cursor to the
// window's top-left, the file display's line count restarted.
void ClearLocalWindow();
// The same clear with the line count left as it is.
void ClearWindowKeepingPage();

// Where the interpreter stands: Text unless a sequence is still open.
AnsiState CurrentAnsiState();
// Tests: a fresh interpreter, saved cursor forgotten too.
void ResetAnsiInterpreter();
