/*
 * Builds the sysop's status rows from the shared Session and stores them in video memory as
 * character and attribute words. A constant table ties each field's place to the function that
 * makes its text and to the refreshes that redraw it. UpdateStatusLine either blanks both rows or
 * walks that table, and DrawField sends each chosen text through WriteStatusText. No drawn text is
 * remembered, so a change in Session shows only at the next refresh that covers its field.
 */
#include "door/session/status_line.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/strings.h"
#include "door/session/clocks.h"
#include "door/session/session_state.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"

namespace {

constexpr int kRowCells = 80;
// SetDoorWindow's top row of 3 is this count plus one; the two must change together.
constexpr int kStatusRows = 2;
constexpr int kScreenCells = platform::kScreenCols * platform::kScreenRows;
constexpr int kBlink = 128;

int TextColour() { return Session.NodeConfig.StatusTextColor(); }
int BackColour() { return Session.NodeConfig.StatusBackColor(); }

// An amount of the caller's record in fixed notation with no decimals,
// rounded half away from zero.
std::string WholeAmount(double amount) {
    if (!std::isfinite(amount)) return std::isnan(amount) ? "NaN" : (amount < 0 ? "-Inf" : "Inf");
    // Rounding comes before the formatting because %.0f alone takes a tie to the even digit: 2.5
    // would print as 2, where std::round gives 3.
    double rounded = std::round(amount) + 0.0;  // + 0.0 turns -0 into 0
    // The largest double has 309 digits before the point, so sign and terminator fit too.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", rounded);
    return text;
}

// A flag that is off shows in lower case, so the letter passed must be a capital: 'S' (83) becomes
// 's' (115).
char FlagLetter(bool on, char letter) { return on ? letter : static_cast<char>(letter + ('a' - 'A')); }

std::string UserNameText() { return PadRight(Session.DoorInfo.UserName(), 28); }
std::string Row2Text() { return PadRight(Session.DoorInfo.StatusRow2Text(), 28); }
std::string SecurityText() {
    return "SecLvl:[" + PadRight(IntToStr(Session.DoorInfo.SecurityLevel()), 3) + "]";
}
std::string ConferenceText() {
    return "CnfAxs:[" + PadRight(UpperCase(Session.DoorInfo.ConferenceAccess()), 3) + "]";
}
std::string LeftText() { return "Left: " + PadRight(IntToStr(TimeLeft() / 60), 11); }
std::string UploadText() {
    const DoorInfoRecord& r = Session.DoorInfo;
    // 3 + 16 characters fill columns 43 to 61, right up to the download field at 62. An amount of
    // 1234.5 with a count of 7 reads "UL:1235(7)" before the padding.
    return "UL:" + PadRight(WholeAmount(r.UploadAmount()) + "(" + IntToStr(r.UploadCount()) + ")", 16);
}
std::string DownloadText() {
    const DoorInfoRecord& r = Session.DoorInfo;
    return "DL:" + PadRight(WholeAmount(r.DownloadAmount()) + "(" + IntToStr(r.DownloadCount()) + ")", 16);
}
std::string FlagsText() {
    const DoorInfoRecord& r = Session.DoorInfo;
    std::string text = "Flags:[";
    text += FlagLetter(AnsiTerminal(), 'A');
    text += FlagLetter(r.FlagS(), 'S');
    text += FlagLetter(r.FlagC(), 'C');
    text += FlagLetter(r.CaptureOn(), 'Q');
    text += FlagLetter(r.FlagF(), 'F');
    return text + "-]";
}
// At most 4294967 thousand bytes: well inside an int32_t.
std::string FreeMemoryText() {
    return PadLeft(IntToStr(static_cast<int32_t>(platform::HeapMemAvail() / 1000)) + "kb", 5);
}

// Bits, so that one field can take part in several refreshes.
enum PartMask : uint8_t { InAll = 1, InClock = 2, InFlags = 4 };

struct StatusField {
    int row, column;
    std::string (*text)();
    uint8_t parts;
    bool namedCallerOnClock;  // the clock refresh skips it for an unnamed caller
    bool userName;            // blinks in the alert colour while chat is requested
};

// In drawing order. Columns 29, 42, 60 and 75 of row 1 and 29 and 42 of row 2
// belong to no field and keep the background's blanks.
constexpr StatusField kFields[] = {
    {1, 1, UserNameText, InAll, false, true},
    {2, 1, Row2Text, InAll, false, false},
    {1, 43, LeftText, InAll | InClock, true, false},
    {1, 61, FlagsText, InAll | InFlags, false, false},
    {1, 30, SecurityText, InAll, false, false},
    {2, 43, UploadText, InAll, false, false},
    {2, 62, DownloadText, InAll, false, false},
    {2, 30, ConferenceText, InAll, false, false},
    {1, 76, FreeMemoryText, InAll | InClock, false, false},
};

void DrawField(const StatusField& field) {
    int foreground = TextColour();
    // Adding 128 sets bit 7 of the attribute: alert colour 14 on background 1 gives 16 + 14 + 128
    // = 158 (9Eh).
    if (field.userName && Session.DoorInfo.ChatRequested())
        foreground = Session.NodeConfig.StatusAlertColor() + kBlink;
    WriteStatusText(field.column, field.row, field.text(), foreground, BackColour());
}

void FillRows(int foreground, int background) {
    const std::string blanks(kRowCells, ' ');
    for (int row = 1; row <= kStatusRows; ++row) WriteStatusText(1, row, blanks, foreground, background);
}

}  // namespace

void WriteStatusText(int column, int row, std::string_view text, int foreground, int background) {
    const uint16_t attr = static_cast<uint8_t>(background * 16 + foreground);
    int cell = (row - 1) * kRowCells + (column - 1);
    for (char c : text) {
        // Each cell is two bytes, so row 2, column 1 is cell 80 at offset 160. The character goes
        // through uint8_t because a signed char above 7Fh would otherwise spread ones over the
        // attribute byte.
        if (cell >= 0 && cell < kScreenCells)
            platform::VideoStoreWord(platform::kColourTextSegment, static_cast<uint16_t>(cell * 2),
                                     static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(c)));
        // Counts skipped cells too, so text that starts before the screen keeps its later
        // characters in place.
        ++cell;
    }
}

void UpdateStatusLine(StatusPart part) {
    switch (part) {
        case StatusBackground: FillRows(TextColour(), BackColour()); return;
        case StatusErase: FillRows(0, 0); return;
        case StatusAll:
        case StatusClock:
        case StatusFlags: break;
        default: return;
    }
    const uint8_t mask = part == StatusAll ? InAll : part == StatusClock ? InClock : InFlags;
    const bool named = !Session.DoorInfo.UserName().empty();
    for (const StatusField& field : kFields) {
        if (!(field.parts & mask)) continue;
        // Only the clock refresh skips the field; StatusAll draws it for an unnamed caller as
        // well.
        if (part == StatusClock && field.namedCallerOnClock && !named) continue;
        DrawField(field);
    }
}

// The background must come first, since its blanks would wipe out the fields.
void DrawStatusLine() {
    UpdateStatusLine(StatusBackground);
    UpdateStatusLine(StatusAll);
}

void SetDoorWindow() {
    // Read before the window changes, while the position still refers to the old one. Row 5 stays
    // row 5, so when the top moves from 1 to 3 the cursor goes from screen row 5 to 7.
    const int column = platform::ConWhereX(), row = platform::ConWhereY();
    const int top = Session.DoorInfo.StatusLineOn() ? 3 : 1;
    platform::ConWindow(1, top, kRowCells, Session.BottomRow);
    platform::ConGotoXY(column, row);  // ignored where the new window has no such cell
}
