#pragma once
// Writing to the caller and the local screen: plain texts, and texts with @X
// colour codes.
//
// Every text is sent to the caller through RemoteWrite (the session port and,
// while capture is on, the capture file). Plain writes are replayed locally
// through the ANSI interpreter; colour writes are drawn straight into video
// memory at the tracked cursor (Session.LocalX, Session.LocalY), and the ANSI
// sequences in them (a shown file's art) are carried out from there by the
// interpreter, so the sysop sees the caller's picture. Texts are cut to 255
// characters, as the door's texts are. The whole colour write, which stops at
// a pause for a key, is DoorWriteColor (door/input/color_write.h): this
// writer never waits for the caller.
#include <cstddef>
#include <cstdint>
#include <string_view>

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);

// A colour text up to its first pause (a Ctrl-A where a code or a plain
// character could stand), written as the colour writes write it: returns how
// many characters it took, so text[taken] is the pause when one came. Adds
// what it put on the screen to Session.LastWriteLen; the hardware cursor is
// the caller's (DoorWriteColor, which also waits at the pause).
std::size_t WriteColorUntilPause(std::string_view text);

// To the caller and the capture file only; nothing local. A backspace reaches
// the caller as back, space, back and the capture file as itself.
void RemoteWrite(std::string_view text);
// To the caller and the capture file as the bytes are (a backspace too):
// another program's output relayed. Any length.
void RemoteWriteAsIs(std::string_view bytes);
// RemoteWrite, then the characters drawn into video memory at the tracked
// cursor with the console's attribute, without ANSI interpretation.
void DoorWriteDirect(std::string_view text);
// Its local half: the drawing at the tracked cursor, nothing sent.
void DrawDirect(std::string_view text);
// Erases count characters before the cursor, locally and at the caller.
void DoorBackspace(uint8_t count);

// The hardware cursor, through the video BIOS.
void HideCursor();
void ShowCursor();
void PlaceCursor(uint8_t column, uint8_t row);
