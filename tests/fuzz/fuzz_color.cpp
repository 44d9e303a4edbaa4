// The colour-code writer of a local session (no port) on arbitrary texts, as
// a logon script or a shown file may hold them. The input is a session set-up
// and a list of writes: colour writes, plain writes, their line forms and
// backspaces, each up to 255 characters (now and then longer, to be cut).
//
// After every write the tracked cursor LocalX, LocalY is on the screen and
// inside the text window, the status line's rows are untouched, a colour
// write leaves the hardware cursor visible at the tracked cursor and
// LastWriteLen equal to the characters it put on the screen (codes, the pause
// character, ANSI sequences and a cleared screen count nothing), and a plain
// write or a
// backspace leaves the tracked cursor on the console cursor.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/input/color_write.h"
#include "door/output/ansi_interpreter.h"
#include "door/output/color_writer.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "video/video_writer.h"

namespace {

using fuzz::Reader;

constexpr uint8_t kStatusChar = '#', kStatusAttr = 0x4E;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Where an ANSI sequence stands between characters, and between writes: a
// sequence one write leaves open goes on in the next. A colour write drops a
// sequence the interpreter does not know whole (ESC [ ? 25 l, ESC ( B); a
// plain write ends it at the first byte that is not a parameter.
enum class Seq : uint8_t { None, Esc, Params, Skip, EscIntermediate };
Seq seq = Seq::None;

bool InRange(char c, int lo, int hi) { return c >= lo && c <= hi; }

// True when c belongs to an ANSI sequence (and so shows nothing).
bool SequenceChar(char c, bool colour) {
    switch (seq) {
    case Seq::None:
        if (c != 27) return false;
        seq = Seq::Esc;
        return true;
    case Seq::Esc:
        seq = c == '[' ? Seq::Params : (colour && InRange(c, 0x20, 0x2F)) ? Seq::EscIntermediate : Seq::None;
        return true;
    case Seq::Params:
        if (InRange(c, '0', '9') || c == ';') return true;
        seq = (colour && InRange(c, 0x20, 0x3F)) ? Seq::Skip : Seq::None;
        return true;
    case Seq::Skip:
        if (!InRange(c, 0x20, 0x3F)) seq = Seq::None;
        return true;
    case Seq::EscIntermediate:
        if (!InRange(c, 0x20, 0x2F)) seq = Seq::None;
        return true;
    }
    return false;
}

void FollowPlainWrite(std::string_view t) {
    for (char c : t) SequenceChar(c, false);
}

// The characters a colour text puts on the screen, by the rules of the
// @-codes: an ANSI sequence shows nothing, an @X code takes up to four
// characters and shows nothing, a word code shows its word upper-cased (a
// ":A" or ":B" format cut off to "@"), "@CLS@" and the pause character show
// nothing, everything else shows itself.
std::size_t ShownLength(std::string_view t) {
    std::size_t shown = 0, i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (SequenceChar(c, true)) {
            ++i;
        } else if (c == '@' && i + 1 < t.size() && (t[i + 1] == 'X' || t[i + 1] == 'x')) {
            i += std::min<std::size_t>(4, t.size() - i);
        } else if (c == '@' && i + 1 < t.size()) {
            std::string word = "@";
            std::size_t j = i + 1;
            while (j < t.size()) {
                const char u = Upper(t[j++]);
                word += u;
                if (u == '@' || u == ' ') break;
            }
            if (word.find(":A") != std::string::npos || word.find(":B") != std::string::npos)
                word = word.substr(0, word.find(':')) + "@";
            if (word != "@CLS@") shown += word.size();
            i = j;
        } else if (c == 1) {
            ++i;
        } else {
            ++shown;
            ++i;
        }
    }
    return shown;
}

enum class Op : uint8_t { Color, ColorLn, Write, WriteLn, Backspace, kCount };

void CheckTracked(bool status, const char* what) {
    const int top = status ? 3 : 1;
    FUZZ_CHECK(Session.LocalX >= 1 && Session.LocalX <= 80, "%s: LocalX %u", what, Session.LocalX);
    FUZZ_CHECK(Session.LocalY >= top && Session.LocalY <= Session.BottomRow, "%s: LocalY %u (window from row %d)",
               what, Session.LocalY, top);
    if (status) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 80; ++c)
                FUZZ_CHECK(platform::ScreenChar(r, c) == kStatusChar && platform::ScreenAttr(r, c) == kStatusAttr,
                           "%s: status line cell %d,%d overwritten", what, r, c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t cfg = in.Byte();
    const bool status = cfg & 1;
    const uint8_t attr = in.Byte();
    const uint8_t x = static_cast<uint8_t>(1 + in.Byte() % 80);
    const uint8_t y = static_cast<uint8_t>((status ? 3 : 1) + in.Byte() % (status ? 23 : 25));

    platform::ConsoleInit();
    VideoInit();
    ResetSessionState();
    ResetAnsiInterpreter();
    seq = Seq::None;
    SetSessionTerminalMode((cfg & 2) ? TerminalMode::Ascii : TerminalMode::Ansi);
    Session.LastBackground = (cfg & 4) ? static_cast<char>('0' + (cfg >> 5)) : 0;
    Session.DoorInfo.SetLocalSession(true);
    Session.DoorInfo.SetStatusLineOn(status);
    Session.DoorInfo.SetCaptureOn(false);
    if (status) {
        for (int r = 1; r <= 2; ++r) platform::ScreenFill(r, 1, 80, kStatusChar, kStatusAttr);
        platform::ConWindow(1, 3, 80, 25);
    }
    Session.BottomRow = 25;
    platform::ConSetTextAttr(attr);
    Session.LocalX = x;
    Session.LocalY = y;
    platform::ConGotoXY(x, y - (status ? 2 : 0));
    CheckTracked(status, "set-up");

    while (in.More()) {
        const uint8_t opByte = in.Byte();
        const auto op = static_cast<Op>(opByte % static_cast<uint8_t>(Op::kCount));
        std::size_t len = in.Byte();
        if (opByte & 0x80) len += 255;  // beyond what a text holds: cut to 255
        std::string text = op == Op::Backspace ? std::string() : in.Text(len);
        switch (op) {
            case Op::Color:
            case Op::ColorLn: {
                // The pause waits for a key; there is none here.
                std::replace(text.begin(), text.end(), '\x01', '\x02');
                std::string written = op == Op::ColorLn ? text + "\r\n" : text;
                written.resize(std::min<std::size_t>(written.size(), 255));
                if (op == Op::Color) {
                    DoorWriteColor(text);
                } else {
                    DoorWriteColorLn(text);
                }
                CheckTracked(status, "colour write");
                const std::size_t shown = ShownLength(written);
                FUZZ_CHECK(Session.LastWriteLen == shown, "LastWriteLen %u, the text shows %zu characters",
                           Session.LastWriteLen, shown);
                int row0 = -1, col0 = -1;
                platform::ScreenCursor(&row0, &col0);
                FUZZ_CHECK(row0 + 1 == Session.LocalY && col0 + 1 == Session.LocalX,
                           "hardware cursor at %d,%d, tracked cursor at %u,%u", row0 + 1, col0 + 1, Session.LocalY,
                           Session.LocalX);
                FUZZ_CHECK(platform::ScreenCursorVisible(), "cursor hidden after a colour write");
                break;
            }
            case Op::Write:
            case Op::WriteLn:
                FollowPlainWrite(op == Op::WriteLn ? std::string_view(text + "\r\n").substr(0, 255)
                                                   : std::string_view(text).substr(0, 255));
                if (op == Op::Write) {
                    DoorWrite(text);
                } else {
                    DoorWriteLn(text);
                }
                CheckTracked(status, "plain write");
                FUZZ_CHECK(Session.LocalX == platform::ConWhereX() &&
                               Session.LocalY == platform::ConWhereY() + (status ? 2 : 0),
                           "tracked cursor %u,%u away from the console cursor %d,%d", Session.LocalY, Session.LocalX,
                           platform::ConWhereY(), platform::ConWhereX());
                break;
            case Op::Backspace:
                DoorBackspace(static_cast<uint8_t>(len));
                CheckTracked(status, "backspace");
                FUZZ_CHECK(Session.LocalX == platform::ConWhereX(), "LocalX %u after a backspace, console at %d",
                           Session.LocalX, platform::ConWhereX());
                break;
            case Op::kCount: break;
        }
    }
    return 0;
}
