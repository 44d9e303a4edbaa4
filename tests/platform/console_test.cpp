// The local console: writes, wraps, scrolling, cursor moves, clears and
// colours inside a window, as the door's text window below the status line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/screen_rows.h"

namespace {

using namespace platform;

// Drives the console through its Con calls and checks the outcome in video memory, cell by cell.
// Con calls count from the window's corner and the Screen cell calls from the screen's, so
// expected places are shifted: in a window that starts at row 3, window row 1 is screen row 3.
// Console and screen are state shared by the tests, so SetUp starts each from the same point. It
// also marks rows 1 and 2 with a character and this attribute, which window output and scrolling
// must leave alone.
constexpr uint8_t kSentinelAttr = 0x1F;

class ConsoleTest : public ::testing::Test {
protected:
    // ConsoleInit has to come first: it blanks the screen, and the marked rows would be lost if
    // they were filled before it.
    void SetUp() override {
        ConsoleInit();
        // Rows 1 and 2 stand for the status line: nothing in the window may
        // touch them.
        ScreenFill(1, 1, kScreenCols, 'S', kSentinelAttr);
        ScreenFill(2, 1, kScreenCols, 'S', kSentinelAttr);
    }

    static std::string Row(int row, int fromCol, int toCol) { return support::ScreenRow(row, fromCol, toCol); }

    // The assertions end only this function at the first wrong cell, so one stray scroll does not
    // report up to 160 cells, and the calling test goes on.
    static void ExpectStatusRowsUntouched() {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= kScreenCols; ++c) {
                ASSERT_EQ(ScreenChar(r, c), 'S') << "row " << r << " col " << c;
                ASSERT_EQ(ScreenAttr(r, c), kSentinelAttr) << "row " << r << " col " << c;
            }
    }
};

// Edges count from 1 and are inclusive: {10, 5, 19, 8} is 10 columns by 4 rows.
struct Rect {
    int left, top, right, bottom;
};

struct CellText {
    int row, col;  // screen coordinates
    std::string text;
};

// expect is in screen coordinates, but endX and endY are in the window's: "Hi" from the corner of
// a window at row 3 stands in screen row 3 and leaves the cursor at 3, 1.
struct WriteCase {
    const char* name;
    Rect window;
    int startX, startY;  // within the window
    std::string input;
    std::vector<CellText> expect;
    int endX, endY;
};

TEST_F(ConsoleTest, WritesInsideAWindowBelowTheStatusLine) {
    const uint8_t attr = 0x2E;
    // Filling the last column wraps at once, not at the next character. Z at 80, 23 therefore
    // scrolls straight away and ends up in screen row 24, with the cursor at 1, 23. In the window
    // of 5 columns and 3 rows, the 15th and the 20th letter each cause a scroll, which leaves the
    // c row, the d row and a blank one.
    const std::vector<WriteCase> cases = {
        {"plain text from the corner", {1, 3, 80, 25}, 1, 1, "Hi", {{3, 1, "Hi"}}, 3, 1},
        {"CR LF starts the next row", {1, 3, 80, 25}, 1, 1, "ab\r\ncd", {{3, 1, "ab"}, {4, 1, "cd"}}, 3, 2},
        {"LF alone keeps the column", {1, 3, 80, 25}, 1, 1, "ab\ncd", {{3, 1, "ab"}, {4, 3, "cd"}}, 5, 2},
        {"CR alone overwrites the row", {1, 3, 80, 25}, 1, 1, "abc\rX", {{3, 1, "Xbc"}}, 2, 1},
        {"wrap past the right edge", {1, 3, 80, 25}, 79, 1, "xyz", {{3, 79, "xy"}, {4, 1, "z"}}, 2, 2},
        {"wrap inside a narrow window", {10, 5, 19, 8}, 1, 1, "0123456789AB",
         {{5, 10, "0123456789"}, {6, 10, "AB"}}, 3, 2},
        {"backspace moves left, erases nothing", {1, 3, 80, 25}, 1, 1, "abc\b\bX", {{3, 1, "aXc"}}, 3, 1},
        {"backspace stops at the left edge", {10, 5, 30, 10}, 1, 1, "\b\bX", {{5, 10, "X"}}, 2, 1},
        {"backspace stops at the left edge mid-window", {10, 5, 30, 10}, 3, 2, "\b\b\b\bY", {{6, 10, "Y"}}, 2, 2},
        {"bell draws nothing", {1, 3, 80, 25}, 4, 2, "\a", {{4, 4, " "}}, 4, 2},
        {"LF on the last row scrolls", {1, 3, 80, 25}, 1, 23, "last\r\nnew", {{24, 1, "last"}, {25, 1, "new"}}, 4,
         23},
        {"the bottom-right corner scrolls at once", {1, 3, 80, 25}, 80, 23, "Z", {{24, 80, "Z"}, {25, 80, " "}}, 1,
         23},
        {"a text longer than the window scrolls it", {10, 5, 14, 7}, 1, 1, "aaaaabbbbbcccccddddd",
         {{5, 10, "ccccc"}, {6, 10, "ddddd"}, {7, 10, "     "}}, 1, 3},
    };
    for (const WriteCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The framework runs SetUp once for the whole test, so each case calls it again. Otherwise
        // the "d" that "LF alone" leaves at row 4, column 4 would still be there when the bell
        // case expects a blank.
        SetUp();
        ConWindow(tc.window.left, tc.window.top, tc.window.right, tc.window.bottom);
        ConSetTextAttr(attr);
        // Must follow ConWindow, which puts the cursor in the new window's corner.
        ConGotoXY(tc.startX, tc.startY);
        ConWrite(tc.input.data(), static_cast<int>(tc.input.size()));
        for (const CellText& e : tc.expect) {
            EXPECT_EQ(Row(e.row, e.col, e.col + static_cast<int>(e.text.size()) - 1), e.text)
                << "at row " << e.row << " col " << e.col;
            for (std::size_t i = 0; i < e.text.size(); ++i) {
                // A blank may come from the start-up screen instead of this write, as in the bell
                // case, and then has another attribute.
                if (e.text[i] == ' ') continue;
                EXPECT_EQ(ScreenAttr(e.row, e.col + static_cast<int>(i)), attr);
            }
        }
        EXPECT_EQ(ConWhereX(), tc.endX);
        EXPECT_EQ(ConWhereY(), tc.endY);
        ExpectStatusRowsUntouched();
    }
}

TEST_F(ConsoleTest, ScrollingMovesOnlyTheWindowAndFillsWithTheCurrentAttribute) {
    ConWindow(5, 3, 20, 25);
    // Both cells touch the window's sides in a row that the scroll moves, so a scroll one column
    // too wide would shift them.
    ScreenPut(10, 4, 'L', 0x07);   // left of the window
    ScreenPut(10, 21, 'R', 0x07);  // right of it
    ConGotoXY(1, 1);
    ConWrite("top", 3);
    ConGotoXY(1, 2);
    ConWrite("second", 6);
    // Changed only after the texts are written, so 0x4F in the new bottom row can come only from
    // the attribute in force when the scroll happens.
    ConSetTextAttr(0x4F);
    // Row 23 is the window's last (screen row 25), so the line feed scrolls by one: "top" is lost
    // and "second" takes its row.
    ConGotoXY(1, 23);
    ConWriteChar('\n');

    EXPECT_EQ(Row(3, 5, 10), "second");
    EXPECT_EQ(Row(25, 5, 20), std::string(16, ' '));
    for (int c = 5; c <= 20; ++c) EXPECT_EQ(ScreenAttr(25, c), 0x4F);
    EXPECT_EQ(ScreenChar(10, 4), 'L');
    EXPECT_EQ(ScreenChar(10, 21), 'R');
    EXPECT_EQ(ConWhereY(), 23);
    ExpectStatusRowsUntouched();
}

TEST_F(ConsoleTest, MovesOutsideTheWindowAreIgnored) {
    ConWindow(10, 5, 30, 10);  // 21 columns, 6 rows
    // Starts away from the corner, so that a refused move which sent the cursor home would show.
    ConGotoXY(4, 3);
    struct Move {
        int x, y;
        bool taken;
    };
    // Besides zero and negative places, 22 and 7 are one step past the edges, while 21, 6 is the
    // last cell that still counts.
    const Move moves[] = {{0, 1, false}, {1, 0, false}, {22, 1, false}, {1, 7, false},
                          {-3, 2, false}, {21, 6, true},  {1, 1, true}};
    int x = 4, y = 3;
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << "GotoXY(" << m.x << ", " << m.y << ")");
        EXPECT_EQ(ConGotoXY(m.x, m.y), m.taken);
        // The expected place changes only with an accepted move; after a refused one the cursor
        // must still be where it was.
        if (m.taken) x = m.x, y = m.y;
        EXPECT_EQ(ConWhereX(), x);
        EXPECT_EQ(ConWhereY(), y);
    }
    int row0, col0;
    // ScreenCursor counts from 0. The last accepted move was to 1, 1, which is screen row 5,
    // column 10, and so comes back as 4 and 9.
    ScreenCursor(&row0, &col0);
    EXPECT_EQ(row0, 4);  // window row 1 is screen row 5
    EXPECT_EQ(col0, 9);
}

TEST_F(ConsoleTest, WindowsThatDoNotFitAreIgnored) {
    ConWindow(1, 3, 80, 25);
    // Each one breaks a single rule: an edge below 1, beyond column 80 or row 25, left past right,
    // or top past bottom. The window must stay as it was and not be clipped to fit.
    const Rect bad[] = {{0, 3, 80, 25}, {1, 0, 80, 25}, {1, 3, 81, 25}, {1, 3, 80, 26}, {20, 3, 19, 25},
                        {1, 10, 80, 9}};
    for (const Rect& r : bad) {
        ConWindow(r.left, r.top, r.right, r.bottom);
        int l, t, rt, b;
        ConWindowRect(&l, &t, &rt, &b);
        EXPECT_EQ(l, 1);
        EXPECT_EQ(t, 3);
        EXPECT_EQ(rt, 80);
        EXPECT_EQ(b, 25);
    }
    // A good one puts the cursor in its corner.
    ConGotoXY(5, 5);
    // The cursor was just moved to 5, 5, so finding it at 1, 1 afterwards is the new window's
    // doing.
    ConWindow(2, 4, 40, 20);
    EXPECT_EQ(ConWhereX(), 1);
    EXPECT_EQ(ConWhereY(), 1);
}

TEST_F(ConsoleTest, ClearsUseTheCurrentColouredAttribute) {
    ConWindow(10, 5, 30, 10);
    ConSetTextAttr(0x1E);
    ConWrite("junk", 4);
    // Leaves the corner, so that the clear can be seen to bring the cursor back.
    ConGotoXY(7, 4);
    ConClrScr();
    for (int r = 5; r <= 10; ++r)
        for (int c = 10; c <= 30; ++c) {
            ASSERT_EQ(ScreenChar(r, c), ' ');
            ASSERT_EQ(ScreenAttr(r, c), 0x1E);
        }
    // Cells around the window keep the start-up blank.
    EXPECT_EQ(ScreenAttr(4, 15), 0x07);
    EXPECT_EQ(ScreenAttr(11, 15), 0x07);
    EXPECT_EQ(ScreenAttr(7, 9), 0x07);
    EXPECT_EQ(ScreenAttr(7, 31), 0x07);
    EXPECT_EQ(ConWhereX(), 1);
    EXPECT_EQ(ConWhereY(), 1);

    ConWrite("keep this", 9);
    // Window column 5 is screen column 14 (10 + 5 - 1), the blank after "keep". The clear includes
    // the cursor's own cell and runs to column 30.
    ConGotoXY(5, 1);
    ConSetTextAttr(0x4F);
    ConClrEol();
    EXPECT_EQ(Row(5, 10, 13), "keep");
    EXPECT_EQ(ScreenAttr(5, 13), 0x1E);
    for (int c = 14; c <= 30; ++c) {
        EXPECT_EQ(ScreenChar(5, c), ' ');
        EXPECT_EQ(ScreenAttr(5, c), 0x4F);
    }
    EXPECT_EQ(ScreenAttr(5, 31), 0x07);  // the line ends with the window
    // Unlike ConClrScr, clearing to the end of the line leaves the cursor where it is.
    EXPECT_EQ(ConWhereX(), 5);
    EXPECT_EQ(ConWhereY(), 1);
}

TEST_F(ConsoleTest, ColourOperationsSetTheAttributeBits) {
    struct ColourCase {
        const char* name;
        uint8_t before;
        std::function<void()> op;
        uint8_t after;
    };
    // The low four bits are the foreground, the next three the background and the top bit blink.
    // ConTextColor(30) on 0x17 keeps background 1, sets foreground 14 and turns the 16 into blink:
    // 0x9E. ConTextBackground(12) keeps only 12 & 7 = 4, so 0x0E becomes 0x4E.
    const ColourCase cases[] = {
        {"foreground keeps the background", 0x17, [] { ConTextColor(14); }, 0x1E},
        {"foreground clears blink", 0x9E, [] { ConTextColor(3); }, 0x13},
        {"foreground 16 and up blinks", 0x17, [] { ConTextColor(14 + 16); }, 0x9E},
        {"background keeps foreground and blink", 0x9E, [] { ConTextBackground(4); }, 0xCE},
        {"background takes only 0-7", 0x0E, [] { ConTextBackground(12); }, 0x4E},
        {"bright on", 0x17, [] { ConHighVideo(); }, 0x1F},
        {"bright off", 0x9F, [] { ConLowVideo(); }, 0x97},
        {"back to the start-up attribute", 0xCE, [] { ConNormVideo(); }, 0x07},
    };
    for (const ColourCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        ConSetTextAttr(tc.before);
        tc.op();
        EXPECT_EQ(ConTextAttr(), tc.after);
    }
}

TEST_F(ConsoleTest, StartUpStateAndLineWrites) {
    EXPECT_EQ(ConTextAttr(), 0x07);
    int l, t, r, b;
    ConWindowRect(&l, &t, &r, &b);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(r, 80);
    EXPECT_EQ(b, 25);
    // Only the difference is checked, so the test does not depend on where the count starts.
    const int bells = ConBellCount();
    // The window is the whole screen here, so this overwrites the marked row 1, and the status
    // rows are not checked in this test.
    ConWriteLine("Runtime error 2 at Reset", 24);
    ConWrite("\a\a", 2);
    EXPECT_EQ(Row(1, 1, 24), "Runtime error 2 at Reset");
    EXPECT_EQ(ConWhereX(), 1);
    EXPECT_EQ(ConWhereY(), 2);
    EXPECT_EQ(ConBellCount(), bells + 2);
}

TEST_F(ConsoleTest, FollowsTheCursorTheVideoBiosPlaced) {
    // Colour writes place the hardware cursor; the next console write goes
    // on from there.
    ConWindow(1, 3, 80, 25);
    ScreenSetCursor(6, 9);  // screen row 7, column 10
    // The position follows the screen's own cursor: column 10 stays, and screen row 7 is window
    // row 7 - 3 + 1 = 5.
    EXPECT_EQ(ConWhereX(), 10);
    EXPECT_EQ(ConWhereY(), 5);
    ConWrite("ok", 2);
    EXPECT_EQ(Row(7, 10, 11), "ok");
}

}  // namespace
