// The layer under every write: the caller (session port) and the capture
// file; and the direct drawing of colour texts at the tracked cursor.

#include <algorithm>

#include "comm/port.h"
#include "core/control_chars.h"
#include "door/output/color_writer.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/bios/video_bios.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/screen/console.h"
#include "video/video_writer.h"

namespace {

constexpr uint16_t kDrainTicks = 100;  // about 5.5 seconds
constexpr uint8_t kLastColumn = 80;

std::string_view Cut255(std::string_view text) { return text.substr(0, 255); }

// The room in the port's output buffer; a full buffer is first given up to
// kDrainTicks to empty.
[[gnu::noinline]] uint16_t RoomAfterDrain(PortRecord* port) {
    uint16_t room = PortOutFree(port);
    if (room == 0) {
        PortDrain(port, kDrainTicks);
        room = PortOutFree(port);
    }
    return room;
}

// Bytes into the port's output buffer. When it is still full after the
// drain wait the port drops a byte and reports it in CommError, which a
// writer does not look at. `room` is the free space last asked for, less the
// bytes written since: while writing, only the transmitter takes from the
// buffer, so the port has at least that much and is asked again only when it
// runs out. Between those asks the bytes go out in a plain loop.
void PutBytes(PortRecord* port, std::string_view bytes, uint16_t& room) {
    while (!bytes.empty()) {
        if (room == 0) room = RoomAfterDrain(port);
        const std::size_t n = room == 0 ? 1 : std::min<std::size_t>(room, bytes.size());
        // Unrolled: the loop's own count and jump are a third of the work
        // around each call.
#pragma GCC unroll 4
        for (std::size_t i = 0; i < n; ++i) PortWriteChar(port, bytes[i]);
        room = static_cast<uint16_t>(room - std::min<std::size_t>(room, n));
        bytes.remove_prefix(n);
    }
}

// A backspace reaches the caller as back, space, back.
constexpr std::string_view kCallerBackspace = "\b \b";

void SendToPort(std::string_view text) {
    if (Session.DoorInfo.LocalSession()) return;
    PortRecord* port = Session.Port;
    if (port == nullptr) return;  // no session port (not started yet)
    uint16_t room = 0;
    for (;;) {
        const std::size_t back = text.find(kBackspace);
        PutBytes(port, text.substr(0, back), room);
        if (back == std::string_view::npos) return;
        PutBytes(port, kCallerBackspace, room);
        text.remove_prefix(back + 1);
    }
}

// While capture is on the capture file is open; once the session end has
// closed it (the flag stays as the sysop left it, for the caller's record) a
// late write has nowhere to go and must not turn into a runtime error.
void CopyToCapture(std::string_view text) {
    if (!Session.DoorInfo.CaptureOn() || !Session.CaptureOpen) return;
    platform::CheckIo(platform::TextWrite(Session.CaptureFile, text), "Capture write",
                      Session.CaptureFile.name);
}

// A line end on the local console, from the row the tracked cursor was on:
// the console cursor follows the tracked row, so the window scrolls exactly
// when the tracked cursor leaves its last row.
void ConsoleLineEnd(uint8_t trackedRow) {
    int top = 1;
    platform::ConWindowRect(nullptr, &top, nullptr, nullptr);
    platform::ConGotoXY(1, trackedRow - top + 1);
    platform::ConWrite("\r\n", 2);
}

// The wrap and scroll rule, after every character drawn.
void FollowCursor() {
    bool lineEndWritten = false;
    if (Session.LocalX >= kLastColumn + 1) {
        ConsoleLineEnd(Session.LocalY);
        Session.LocalX = 1;
        ++Session.LocalY;
        lineEndWritten = true;
    }
    if (Session.LocalY > Session.BottomRow) {
        // A wrap on the last row has already scrolled the window; a second
        // line end would leave an empty row the caller never sees.
        if (!lineEndWritten) ConsoleLineEnd(Session.BottomRow);
        Session.LocalY = Session.BottomRow;
        Session.LocalX = 1;
    }
}

// The characters that are not glyphs all lie below 0Eh, so most characters
// are told by one comparison.
bool IsDrawnAsGlyph(char c) {
    return static_cast<uint8_t>(c) > static_cast<uint8_t>(kCr) || (c != '\n' && c != kCr && c != kBackspace);
}

}  // namespace

void RemoteWrite(std::string_view text) {
    text = Cut255(text);
    SendToPort(text);
    CopyToCapture(text);
}

void RemoteWriteAsIs(std::string_view bytes) {
    if (!Session.DoorInfo.LocalSession() && Session.Port != nullptr) {
        uint16_t room = 0;
        PutBytes(Session.Port, bytes, room);
    }
    CopyToCapture(bytes);
}

void DoorWriteDirect(std::string_view text) {
    text = Cut255(text);
    RemoteWrite(text);
    DrawDirect(text);
}

void DrawDirect(std::string_view text) {
    const uint8_t attr = platform::ConTextAttr();
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++i;
        } else if (c == '\r') {
            ++Session.LocalY;
            Session.LocalX = 1;
            ++i;
        } else if (c == kBackspace) {
            if (Session.LocalX > 1) --Session.LocalX;
            VideoWriteString(std::string_view(" ", 1), Session.LocalY, Session.LocalX, attr);
            ++i;
        } else {
            // A run of glyphs up to the end of the row is one store: the same
            // cells as one character at a time, without the per-call cost.
            const std::size_t room = Session.LocalX <= kLastColumn ? kLastColumn + 1 - Session.LocalX : 1;
            const std::size_t limit = std::min(text.size(), i + room);
            std::size_t end = i + 1;
            while (end < limit && IsDrawnAsGlyph(text[end])) ++end;
            const std::size_t run = end - i;
            VideoWriteString(text.substr(i, run), Session.LocalY, Session.LocalX, attr);
            Session.LocalX = static_cast<uint8_t>(Session.LocalX + run);
            i += run;
        }
        FollowCursor();
    }
}

void DoorBackspace(uint8_t count) {
    for (uint8_t n = 0; n < count; ++n) {
        platform::ConWrite("\b \b", 3);
        RemoteWrite("\b \b");
    }
    Session.LocalX = static_cast<uint8_t>(platform::ConWhereX());
}

void HideCursor() {
    platform::VideoRegs r;
    r.ax = 0x0100;
    r.cx = 0x2000;  // start line 20h: no cursor
    platform::VideoBios(r);
}

void ShowCursor() {
    platform::VideoRegs r;
    r.ax = 0x0100;
    r.cx = 0x0607;  // the two bottom scan lines
    platform::VideoBios(r);
}

void PlaceCursor(uint8_t column, uint8_t row) {
    platform::VideoRegs r;
    r.ax = 0x0200;
    r.bx = 0x0000;  // display page 0
    r.dx = static_cast<uint16_t>(((row - 1) & 0xFF) << 8 | ((column - 1) & 0xFF));
    platform::VideoBios(r);
}
