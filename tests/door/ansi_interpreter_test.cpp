// The local ANSI interpreter, as transcripts: bytes in, then the console
// cursor, the attribute and the screen. Every transcript is also replayed one
// byte per call and with the text cut at every position, so a sequence split
// between writes must give the same picture.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/output/ansi_interpreter.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/case_name.h"

namespace {

// Rows are counted on the whole screen even when the window is smaller, unlike the cursor
// positions of a transcript, which count within the window.
struct Row {
    int row;           // screen row
    std::string text;  // expected from column 1
    int attr = -1;     // expected attribute of those cells, -1: not looked at
};

// One case: the console state before the run, the bytes written, and what must be true afterwards.
// Defaults stand for a plain grey-on-black screen without status line, so a row names just what
// differs.
struct Transcript {
    const char* name;
    std::string input;
    // set-up
    uint8_t attr = 0x07;
    int startX = 1, startY = 1;  // console cursor within the window
    bool statusLine = false;     // window rows 3..25
    bool colourOff = false;      // LocalAnsiColorOff
    bool prefill = false;        // every cell 'x' before the run
    // expected
    int wantX = 0, wantY = 0;
    uint8_t wantAttr = 0x07;
    std::vector<Row> rows = {};
    bool cleared = false;        // the window was cleared: LocalX/LocalY/LineCount reset
};

// Turns each ~ into ESC, so a case cannot contain a real ~. Writing \x1b directly would be a trap,
// because a hex escape in C++ swallows following hex digits: \x1bc is not ESC and c.
std::string Esc(std::string s) {
    for (auto& c : s)
        if (c == '~') c = '\x1b';
    return s;
}

// Some expectations need working out. Cursor counts use the low byte, so 258 moves by 2, but J
// compares the whole number, so 258J does not clear. Colours swap red and blue between ANSI and
// PC: 31 is PC colour 4, and with bright 0Ch. Reverse on 9Eh swaps the 6 left of yellow without
// its bright bit with background 1 and keeps blink: E1h. "1;31H" goes to column 31, and the four
// letters left over end at 35.
const Transcript kTranscripts[] = {
    {.name = "PlainText", .input = "hello", .wantX = 6, .wantY = 1, .rows = {{1, "hello "}}},
    {.name = "BoldThenRed", .input = Esc("~[1;31m"), .wantX = 1, .wantY = 1, .wantAttr = 0x0C},
    {.name = "RedThenBold", .input = Esc("~[31;1m"), .wantX = 1, .wantY = 1, .wantAttr = 0x0C},
    {.name = "EmptyMChangesNothing", .input = Esc("~[mA"), .attr = 0x1E, .wantX = 2, .wantY = 1,
     .wantAttr = 0x1E, .rows = {{1, "A"}}},
    {.name = "EmptyJChangesNothing", .input = Esc("~[J"), .startX = 5, .startY = 4, .prefill = true,
     .wantX = 5, .wantY = 4, .rows = {{1, "xxxx"}}},
    {.name = "TwoJClears", .input = Esc("~[2J"), .attr = 0x17, .startX = 5, .startY = 4, .prefill = true,
     .wantX = 1, .wantY = 1, .wantAttr = 0x17, .rows = {{1, "    ", 0x17}, {25, "    ", 0x17}}, .cleared = true},
    {.name = "TwoTwoJClears", .input = Esc("~[2;2J"), .startX = 5, .startY = 4, .prefill = true,
     .wantX = 1, .wantY = 1, .rows = {{4, "    "}}, .cleared = true},
    {.name = "OtherJValuesDoNothing", .input = Esc("~[0;1J~[258J"), .startX = 5, .startY = 4,
     .prefill = true, .wantX = 5, .wantY = 4, .rows = {{4, "xxxx"}}},
    {.name = "FormFeedClears", .input = "\f", .startX = 9, .startY = 9, .prefill = true, .wantX = 1,
     .wantY = 1, .rows = {{9, "    "}}, .cleared = true},
    {.name = "HomeWithoutParameters", .input = Esc("~[H"), .startX = 10, .startY = 5, .wantX = 1, .wantY = 1},
    {.name = "HomeWithEmptyParameters", .input = Esc("~[;H"), .startX = 10, .startY = 5, .wantX = 1, .wantY = 1},
    {.name = "PositionClampedTo25By80", .input = Esc("~[30;99H"), .wantX = 80, .wantY = 25},
    {.name = "PositionWithF", .input = Esc("~[7;12f"), .wantX = 12, .wantY = 7},
    {.name = "PositionEndsSequenceThenText", .input = Esc("~[1;31Hello"), .wantX = 35, .wantY = 1,
     .rows = {{1, std::string(30, ' ') + "ello"}}},
    {.name = "ForwardStopsAt80", .input = Esc("~[99C"), .startX = 70, .startY = 3, .wantX = 80, .wantY = 3},
    {.name = "BackStopsAt1", .input = Esc("~[99D"), .startX = 70, .startY = 3, .wantX = 1, .wantY = 3},
    {.name = "ForwardWithoutCountIsOne", .input = Esc("~[C~[0C"), .startX = 5, .wantX = 7, .wantY = 1},
    {.name = "UpStopsAtRow1", .input = Esc("~[2A~[9A"), .startX = 4, .startY = 5, .wantX = 4, .wantY = 1},
    {.name = "UpTwo", .input = Esc("~[2A"), .startX = 4, .startY = 5, .wantX = 4, .wantY = 3},
    {.name = "DownStopsAtRow25", .input = Esc("~[B~[99B"), .startX = 4, .startY = 5, .wantX = 4, .wantY = 25},
    {.name = "CountsUseTheLowByte", .input = Esc("~[258C"), .wantX = 3, .wantY = 1},
    {.name = "ParametersAreModulo65536", .input = Esc("~[65538C"), .wantX = 3, .wantY = 1},
    {.name = "RestoreBeforeSaveStays", .input = Esc("~[u"), .startX = 7, .startY = 8, .wantX = 7, .wantY = 8},
    {.name = "SaveAndRestore", .input = Esc("~[sabc~[10;10H~[u!"), .startX = 7, .startY = 8,
     .wantX = 8, .wantY = 8, .rows = {{8, "      !bc"}}},
    {.name = "QuestionMarkEndsTheSequence", .input = Esc("~[?7h"), .wantX = 3, .wantY = 1, .rows = {{1, "7h "}}},
    // The second ESC of "~~" is the character that breaks the first one.
    {.name = "EscWithoutBracketDropsBoth", .input = Esc("a~Xb~~c"), .wantX = 4, .wantY = 1,
     .rows = {{1, "abc "}}},
    // Only ten parameter characters are kept: "1;2;3;4;5;" and the 7 (reverse) is lost.
    {.name = "TenParameterCharacters", .input = Esc("~[1;2;3;4;5;7m"), .wantX = 1, .wantY = 1, .wantAttr = 0x8F},
    {.name = "UnknownCommandDropped", .input = Esc("~[5zok"), .wantX = 3, .wantY = 1, .rows = {{1, "ok "}}},
    {.name = "ClearToEndOfLine", .input = Esc("abcdef~[3D~[K"), .attr = 0x1F, .prefill = true, .wantX = 4,
     .wantY = 1, .wantAttr = 0x1F, .rows = {{1, "abc   ", -1}, {2, "xxxx", 0x07}}},
    {.name = "ResetAttribute", .input = Esc("~[0m"), .attr = 0x9E, .wantX = 1, .wantY = 1, .wantAttr = 0x07},
    {.name = "EmptyParameterIsReset", .input = Esc("~[;m"), .attr = 0x9E, .wantX = 1, .wantY = 1, .wantAttr = 0x07},
    {.name = "BlinkOn", .input = Esc("~[5m"), .attr = 0x1E, .wantX = 1, .wantY = 1, .wantAttr = 0x9E},
    {.name = "ReverseDropsBrightKeepsBlink", .input = Esc("~[7m"), .attr = 0x9E, .wantX = 1, .wantY = 1,
     .wantAttr = 0xE1},
    {.name = "ForegroundKeepsBright", .input = Esc("~[1m~[33m"), .attr = 0x10, .wantX = 1, .wantY = 1,
     .wantAttr = 0x1E},
    {.name = "BackgroundKeepsForegroundAndBlink", .input = Esc("~[46m"), .attr = 0x8C, .wantX = 1, .wantY = 1,
     .wantAttr = 0xBC},
    // Every ANSI colour, one per line, to its PC colour.
    {.name = "EveryForegroundColour",
     .input = Esc("~[30ma\r\n~[31mb\r\n~[32mc\r\n~[33md\r\n~[34me\r\n~[35mf\r\n~[36mg\r\n~[37mh"),
     .attr = 0x18, .wantX = 2, .wantY = 8, .wantAttr = 0x1F,
     .rows = {{1, "a", 0x18}, {2, "b", 0x1C}, {3, "c", 0x1A}, {4, "d", 0x1E},
              {5, "e", 0x19}, {6, "f", 0x1D}, {7, "g", 0x1B}, {8, "h", 0x1F}}},
    {.name = "EveryBackgroundColour",
     .input = Esc("~[40ma\r\n~[41mb\r\n~[42mc\r\n~[43md\r\n~[44me\r\n~[45mf\r\n~[46mg\r\n~[47mh"),
     .attr = 0x8C, .wantX = 2, .wantY = 8, .wantAttr = 0xFC,
     .rows = {{1, "a", 0x8C}, {2, "b", 0xCC}, {3, "c", 0xAC}, {4, "d", 0xEC},
              {5, "e", 0x9C}, {6, "f", 0xDC}, {7, "g", 0xBC}, {8, "h", 0xFC}}},
    {.name = "UnknownColourValueIgnored", .input = Esc("~[38;48;2m"), .attr = 0x1E, .wantX = 1, .wantY = 1,
     .wantAttr = 0x1E},
    {.name = "ColourDrawsText", .input = Esc("~[0;1;32mhi"), .attr = 0x70, .wantX = 3, .wantY = 1,
     .wantAttr = 0x0A, .rows = {{1, "hi", 0x0A}}},
    {.name = "LocalColourOffIgnoresColour", .input = Esc("~[1;31m~[5C"), .attr = 0x17, .colourOff = true,
     .wantX = 6, .wantY = 1, .wantAttr = 0x17},
    // With the status line the window is rows 3..25: window row 24 does not
    // exist, so the move is ignored.
    {.name = "StatusLineRowOutsideWindowIgnored", .input = Esc("~[24;1H"), .startX = 5, .startY = 2,
     .statusLine = true, .wantX = 5, .wantY = 2},
    {.name = "StatusLineClearGoesToRow3", .input = Esc("~[2J"), .startX = 5, .startY = 5, .statusLine = true,
     .prefill = true, .wantX = 1, .wantY = 1, .rows = {{1, "xxxx"}, {3, "    "}}, .cleared = true},
    {.name = "CrLfAndBackspaceByTheConsole", .input = "ab\bc\r\nd", .wantX = 2, .wantY = 2,
     .rows = {{1, "ac "}, {2, "d "}}},
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const Transcript& c, std::ostream* os) { *os << c.name; }

// Runs a transcript in three ways over the same two helpers: Prepare builds the starting state,
// the test writes the input, and Check compares. Because Prepare resets console, session and
// interpreter, it can be called again within one test.
class AnsiTranscript : public ::testing::TestWithParam<Transcript> {
protected:
    // Sets up the console as the transcript says; LineCount is left at 9 so a
    // clear shows.
    void Prepare(const Transcript& t) {
        platform::ConsoleInit();
        ResetSessionState();
        // A sequence left unfinished by an earlier run would otherwise swallow the first bytes of
        // this one.
        ResetAnsiInterpreter();
        Session.DoorInfo.SetStatusLineOn(t.statusLine);
        Session.NodeConfig.SetLocalAnsiColorOff(t.colourOff);
        // The fill covers the whole screen and goes before the window is set, so rows outside the
        // window hold an x as well and show whether a clear reached too far.
        if (t.prefill) {
            for (int r = 1; r <= platform::kScreenRows; ++r)
                platform::ScreenFill(r, 1, platform::kScreenCols, 'x', 0x07);
        }
        // The window comes before the cursor, as the start position is meant within it: with the
        // status line, row 2 is screen row 4.
        if (t.statusLine) platform::ConWindow(1, 3, 80, 25);
        platform::ConSetTextAttr(t.attr);
        platform::ConGotoXY(t.startX, t.startY);
        // 42 is a marker no clear would produce. Finding it unchanged afterwards proves that the
        // tracked cursor was not touched.
        Session.LocalX = 42;
        Session.LocalY = 42;
        Session.LineCount = 9;
    }

    void Check(const Transcript& t, const std::string& how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(platform::ConWhereX(), t.wantX);
        EXPECT_EQ(platform::ConWhereY(), t.wantY);
        EXPECT_EQ(platform::ConTextAttr(), t.wantAttr);
        // No transcript in the table may stop inside a sequence; open ones are covered by the
        // comparison of whole and single writes further down.
        EXPECT_EQ(CurrentAnsiState(), AnsiState::Text);
        for (const Row& r : t.rows) {
            std::string got;
            // Only as many cells are read as the text is long, so trailing blanks in an expected
            // text are a check of their own: "hello " also wants an empty sixth cell.
            for (std::size_t c = 1; c <= r.text.size(); ++c)
                got += static_cast<char>(platform::ScreenChar(r.row, static_cast<int>(c)));
            EXPECT_EQ(got, r.text) << "screen row " << r.row;
            if (r.attr < 0) continue;
            for (std::size_t c = 1; c <= r.text.size(); ++c)
                EXPECT_EQ(platform::ScreenAttr(r.row, static_cast<int>(c)), r.attr)
                    << "row " << r.row << " column " << c;
        }
        if (t.cleared) {
            EXPECT_EQ(Session.LocalX, 1);
            // LocalY is a screen row while the console cursor counts within the window. After a
            // clear under the status line they therefore differ: LocalY is 3 and ConWhereY is 1.
            EXPECT_EQ(Session.LocalY, t.statusLine ? 3 : 1);
            EXPECT_EQ(Session.LineCount, 0);
        } else {
            EXPECT_EQ(Session.LocalX, 42) << "only the clears set the tracked cursor";
            EXPECT_EQ(Session.LineCount, 9);
        }
    }
};

TEST_P(AnsiTranscript, WholeText) {
    const Transcript& t = GetParam();
    Prepare(t);
    AnsiWriteText(t.input);
    Check(t, "one write");
}

TEST_P(AnsiTranscript, OneCharacterAtATime) {
    const Transcript& t = GetParam();
    Prepare(t);
    // Between calls, the parser state and the parameters collected so far have to be kept by the
    // interpreter itself.
    for (char c : t.input) AnsiWriteChar(c);
    Check(t, "byte by byte");
}

TEST_P(AnsiTranscript, SplitAtEveryPosition) {
    const Transcript& t = GetParam();
    // Both halves always hold at least one byte. An input of a single byte, like the form feed,
    // has no place to cut and makes no pass here.
    for (std::size_t cut = 1; cut < t.input.size(); ++cut) {
        Prepare(t);
        AnsiWriteText(t.input.substr(0, cut));
        AnsiWriteText(t.input.substr(cut));
        Check(t, "split at " + std::to_string(cut));
    }
}

INSTANTIATE_TEST_SUITE_P(Ansi, AnsiTranscript, ::testing::ValuesIn(kTranscripts),
                         support::CaseName());

// A colour text's sequences are carried out from the whole text at once or
// from one character a call with the same outcome: screen, cursor,
// attribute, the tracked cursor a clear sets, whether the cursor may have
// moved, and for a sequence left open, what its parameters come to.
TEST(AnsiColourSequences, WholeOrOneCharacterAtATime) {
    // Everything the two ways of feeding are compared on. A run fills it in and leaves judging to
    // the loop below, which needs no expected values of its own.
    struct Outcome {
        std::vector<uint8_t> cells;
        int x = 0, y = 0, attr = 0, localX = 0, localY = 0;
        AnsiState state = AnsiState::Text;
        bool cursorMoved = false;
    };
    // Carries out one text from a fixed start: screen full of x, attribute 17h, cursor at column
    // 5, row 4. The flag chooses between handing over all that is left and handing over one
    // character.
    const auto run = [](std::string_view text, bool whole) {
        platform::ConsoleInit();
        ResetSessionState();
        ResetAnsiInterpreter();
        for (int r = 1; r <= platform::kScreenRows; ++r) platform::ScreenFill(r, 1, platform::kScreenCols, 'x', 0x07);
        platform::ConSetTextAttr(0x17);
        platform::ConGotoXY(5, 4);
        Outcome o;
        std::size_t at = 0;
        while (at < text.size()) {
            bool moved = false;
            const std::string_view rest = text.substr(at, whole ? std::string_view::npos : 1);
            // The call returns how many characters it used, and the next one starts behind them.
            // It has to use at least one, even of plain text such as the AB in one of the cases,
            // or this loop would not end.
            at += AnsiCarryOutSequence(rest, &moved);
            // The text may take many calls, so a move reported by any of them counts for the
            // whole.
            o.cursorMoved = o.cursorMoved || moved;
        }
        // Noted before the extra m below, which would close an open sequence and hide the state
        // the text ended in.
        o.state = CurrentAnsiState();
        bool moved = false;
        // Collected parameters cannot be seen directly, so they are made visible as an attribute.
        // "1;2;3;4;5;7" left open keeps ten characters, so the 7 is lost, and 17h becomes 9Fh by
        // bright and blink. A lone ESC is not in this state and is skipped.
        if (o.state == AnsiState::Sequence) AnsiCarryOutSequence("m", &moved);  // the parameters as colours
        // Each cell is a character byte and an attribute byte, hence the factor of two.
        o.cells.assign(platform::ScreenCells(), platform::ScreenCells() + 2 * platform::kScreenRows * platform::kScreenCols);
        o.x = platform::ConWhereX();
        o.y = platform::ConWhereY();
        o.attr = platform::ConTextAttr();
        o.localX = Session.LocalX;
        o.localY = Session.LocalY;
        return o;
    };
    // The list goes beyond colours: cursor moves, clears, save and restore, sequences broken off
    // by an unexpected character, and at the end four texts that stop before their final letter.
    const char* const texts[] = {
        "~[1;34m", "~[0m", "~[m", "~[;m", "~[1;2;3;4;5;7m", "~[0;1;;;;;;;;;;;;;;;;;;;;;;34m", "~[38;5;196m",
        "~[65538C", "~[12;40H", "~[2J", "~[K", "~[s~[3;3H~[u", "~[?25l", "~[=7h", "~(B", "~Xa", "~[1;31mAB",
        "~[5;10H~[1;32m~[2A", "~[1;3", "~[1;2;3;4;5;7", "~[", "~",
    };
    for (const char* raw : texts) {
        const std::string text = Esc(raw);
        // The trace shows the spelling with ~, since a raw ESC in a failure message could act on
        // the terminal.
        SCOPED_TRACE(raw);
        const Outcome whole = run(text, true);
        const Outcome single = run(text, false);
        EXPECT_EQ(whole.state, single.state);
        EXPECT_EQ(whole.x, single.x);
        EXPECT_EQ(whole.y, single.y);
        EXPECT_EQ(whole.attr, single.attr);
        EXPECT_EQ(whole.localX, single.localX);
        EXPECT_EQ(whole.localY, single.localY);
        EXPECT_EQ(whole.cursorMoved, single.cursorMoved);
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes
        // of two whole screens.
        EXPECT_TRUE(whole.cells == single.cells) << "the screens differ";
    }
}

// The parameter list is taken apart front to back; the state machine's own
// reading of it is what the commands rely on.
TEST(AnsiParams, TakenOffTheFront) {
    ResetAnsiInterpreter();
    // No final letter follows, so the parameters stay in the interpreter unread. The eight
    // characters are within the ten it keeps.
    for (char c : std::string("\x1b[12;;345;")) AnsiWriteChar(c);
    EXPECT_EQ(CurrentAnsiState(), AnsiState::Sequence);
    // Each call takes one parameter and its semicolon away, so the order of these lines matters.
    // An empty parameter and an exhausted list both give 0, so a caller cannot find the end of the
    // list from the value.
    EXPECT_EQ(NextAnsiParam(), 12);
    EXPECT_EQ(NextAnsiParam(), 0);
    EXPECT_EQ(NextAnsiParam(), 345);
    EXPECT_EQ(NextAnsiParam(), 0);  // after the last ";": empty
    EXPECT_EQ(NextAnsiParam(), 0);
    // Gives up the open sequence; without it the next text written would still be read as part of
    // it.
    ResetAnsi();
    EXPECT_EQ(CurrentAnsiState(), AnsiState::Text);
}

}  // namespace
