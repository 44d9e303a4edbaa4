// The status line against a fixture caller: every field at its columns, the
// flags, the clock refresh, the colours and the window below it.
#include <gtest/gtest.h>

#include <string>

#include "door/session/session_state.h"
#include "door/session/status_line.h"
#include "platform/bios/ticks.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/drop_field_offset.h"
#include "support/heap_testing.h"
#include "support/screen_rows.h"
#include "support/ticks_testing.h"

namespace {

// The clock stands still at this tick and the fixture starts the session on it, so no time has
// passed and the time left is exactly the record's seconds. A test that needs elapsed time moves
// the session's start tick back instead of moving the clock.
constexpr uint32_t kNow = 500000;
uint32_t FixedTicks() { return kNow; }

constexpr int kText = 14, kBack = 1, kAlert = 12;
// A text attribute holds the background in its high four bits and the foreground in the low four:
// 1 * 16 + 14 = 30, or 0x1E.
constexpr uint8_t kStatusAttr = kBack * 16 + kText;


// Each test starts from a reset session, screen, console and heap with one named caller, and
// nothing is drawn until the test asks for it. The tests can therefore expect blanks wherever the
// part they draw does not reach. The amounts, count signs and flags are mixed on purpose, so that
// swapped fields show up.
class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSessionState();
        platform::ScreenReset();
        platform::ConsoleInit();
        platform::HeapReset();
        platform::SetTickSource(FixedTicks);
        Session.SessionStartTick = kNow;
        NodeConfigRecord& c = Session.NodeConfig;
        c.SetStatusTextColor(kText);
        c.SetStatusBackColor(kBack);
        c.SetStatusAlertColor(kAlert);
        DoorInfoRecord& r = Session.DoorInfo;
        r.SetUserName("Jane Caller");
        r.SetStatusRow2Text("Kansas City, MO");
        r.SetSecurityLevel(55);
        r.SetConferenceAccess("ab");
        r.SetSecondsLeft(3600);
        r.SetUploadAmount(1234.0);
        r.SetUploadCount(5);
        r.SetDownloadAmount(99.5);
        r.SetDownloadCount(-12);
        r.SetFlagS(false);
        r.SetFlagC(true);
        r.SetCaptureOn(true);
        r.SetFlagF(false);
        r.SetStatusLineOn(true);
        SetSessionTerminalMode(TerminalMode::Ansi);
    }
    // The tick source and the heap are reached through free functions and outlive the fixture
    // object, so they are put back here for the tests that follow.
    void TearDown() override {
        platform::SetTickSource(nullptr);
        platform::HeapReset();
    }
    // The background has to come first: the fields do not cover the columns between them, and a
    // background drawn last would blank the fields.
    void DrawAll() {
        UpdateStatusLine(StatusBackground);
        UpdateStatusLine(StatusAll);
    }
};

// Rows and columns count from 1. The text includes the field's trailing blanks, because its length
// decides which cells are compared.
struct FieldCase {
    const char* name;
    int row, fromCol;
    const char* text;  // exactly the field's cells
};

// The values come from SetUp after formatting: 3600 seconds are 60 minutes, 99.5 rounds to 100,
// "ab" is upper-cased, and 262144 free bytes show as 262. In the flags, a capital letter means set
// and a small one means clear.
TEST_F(StatusLineTest, EveryFieldOfStatusAllStandsAtItsColumns) {
    const FieldCase cases[] = {
        {"user name", 1, 1, "Jane Caller                 "},
        {"row 2 text", 2, 1, "Kansas City, MO             "},
        {"security", 1, 30, "SecLvl:[55 ]"},
        {"conference", 2, 30, "CnfAxs:[AB ]"},
        {"time left", 1, 43, "Left: 60         "},
        {"uploads", 2, 43, "UL:1234(5)         "},
        {"downloads", 2, 62, "DL:100(-12)        "},
        {"flags", 1, 61, "Flags:[AsCQf-]"},
        {"free memory", 1, 76, "262kb"},
    };
    DrawAll();
    for (const FieldCase& f : cases) {
        SCOPED_TRACE(f.name);
        // The last column is inclusive: "SecLvl:[55 ]" has 12 cells from column 30, so it ends at
        // 30 + 12 - 1 = 41.
        const int toCol = f.fromCol + static_cast<int>(std::string(f.text).size()) - 1;
        EXPECT_EQ(support::ScreenRow(f.row, f.fromCol, toCol), f.text);
        // Every cell's colour is checked, so padding left in another colour fails even though its
        // blanks read correctly.
        for (int c = f.fromCol; c <= toCol; ++c) EXPECT_EQ(platform::ScreenAttr(f.row, c), kStatusAttr) << c;
    }
    // The columns between the fields keep the background's blanks.
    for (auto [row, col] : {std::pair{1, 29}, {1, 42}, {1, 60}, {1, 75}, {2, 29}, {2, 42}}) {
        // Row 2 has one gap fewer than the four of row 1: uploads fill columns 43 to 61 and
        // downloads start directly at 62.
        EXPECT_EQ(platform::ScreenChar(row, col), ' ') << row << "," << col;
        EXPECT_EQ(platform::ScreenAttr(row, col), kStatusAttr) << row << "," << col;
    }
    // Row 3 belongs to the text window and is untouched.
    EXPECT_EQ(platform::ScreenAttr(3, 1), platform::kStartupAttr);
}

TEST_F(StatusLineTest, FlagLettersFollowTheirConditions) {
    struct Case {
        const char* mode;
        bool s, c, q, f;
        const char* text;
    } cases[] = {
        {"ANS", false, false, true, false, "Flags:[AscQf-]"},
        {"ASC", true, true, false, true, "Flags:[aSCqF-]"},
        {"ASC", false, false, false, false, "Flags:[ascqf-]"},
        {"ANS", true, true, true, true, "Flags:[ASCQF-]"},
    };
    for (const Case& k : cases) {
        // Only the mode text changes here, without another call to SetSessionTerminalMode, so the
        // letter A has to follow this text each time the flags are drawn.
        std::snprintf(Session.TerminalMode, sizeof Session.TerminalMode, "%s", k.mode);
        Session.DoorInfo.SetFlagS(k.s);
        Session.DoorInfo.SetFlagC(k.c);
        Session.DoorInfo.SetCaptureOn(k.q);
        Session.DoorInfo.SetFlagF(k.f);
        UpdateStatusLine(StatusFlags);
        EXPECT_EQ(support::ScreenRow(1, 61, 74), k.text);
    }
}

TEST_F(StatusLineTest, AnyNonzeroFlagByteCountsAsSet) {
    // The value 2 goes straight into the record's byte, past the bool setter. A comparison with 1
    // would leave the s small; the other letters keep their fixture values.
    Session.DoorInfo.Bytes()[support::DoorInfoOffset("FlagS")] = 2;
    UpdateStatusLine(StatusFlags);
    EXPECT_EQ(support::ScreenRow(1, 61, 74), "Flags:[ASCQf-]");
}

// The ranges checked, 1 to 60, 61 to 74 and 75 to 80, cover row 1 completely, so a stray write on
// either status row is caught.
TEST_F(StatusLineTest, StatusFlagsDrawsTheFlagsFieldOnly) {
    UpdateStatusLine(StatusFlags);
    EXPECT_EQ(support::ScreenRow(1, 61, 74), "Flags:[AsCQf-]");
    EXPECT_EQ(support::ScreenRow(1, 1, 60), std::string(60, ' '));
    EXPECT_EQ(support::ScreenRow(1, 75, 80), std::string(6, ' '));
    EXPECT_EQ(support::ScreenRow(2, 1, 80), std::string(80, ' '));
}

// Truncation differs from rounding down only below zero: 125 - 300 = -175 seconds is -2.9 minutes
// and shows as -2, not -3. Likewise -59 seconds shows as 0, without a minus sign.
TEST_F(StatusLineTest, TimeLeftShowsWholeMinutesTruncatedTowardZero) {
    struct Case {
        int32_t secondsLeft;
        const char* text;
    } cases[] = {
        {125, "Left: 2          "},
        {125 - 300, "Left: -2         "},  // after the sysop took 5 minutes away
        {59, "Left: 0          "},
        {-59, "Left: 0          "},
        {0, "Left: 0          "},
        {36000, "Left: 600        "},
    };
    for (const Case& k : cases) {
        Session.DoorInfo.SetSecondsLeft(k.secondsLeft);
        UpdateStatusLine(StatusClock);
        EXPECT_EQ(support::ScreenRow(1, 43, 59), k.text) << k.secondsLeft;
    }
}

TEST_F(StatusLineTest, TimeLeftCountsTheSecondsSinceTheSessionStarted) {
    Session.DoorInfo.SetSecondsLeft(125);
    // 1092 / 18.2 = 60, which leaves 125 - 60 = 65 seconds, shown as one whole minute.
    Session.SessionStartTick = kNow - 1092;  // 60 seconds at 18.2 ticks a second
    UpdateStatusLine(StatusClock);
    EXPECT_EQ(support::ScreenRow(1, 43, 59), "Left: 1          ");
}

TEST_F(StatusLineTest, ClockRefreshSkipsTimeLeftForAnUnnamedCaller) {
    // An empty name holds back only the time field of the clock refresh; the free memory is still
    // drawn.
    Session.DoorInfo.SetUserName("");
    UpdateStatusLine(StatusClock);
    EXPECT_EQ(support::ScreenRow(1, 43, 59), std::string(17, ' '));
    EXPECT_EQ(support::ScreenRow(1, 76, 80), "262kb");
    // StatusAll still draws it.
    UpdateStatusLine(StatusAll);
    EXPECT_EQ(support::ScreenRow(1, 43, 59), "Left: 60         ");
}

// This is the counterpart for a named caller: both clock fields appear, and the name, security
// level, flags and all of row 2 stay blank.
TEST_F(StatusLineTest, ClockRefreshDrawsTimeAndMemoryOnly) {
    UpdateStatusLine(StatusClock);
    EXPECT_EQ(support::ScreenRow(1, 43, 59), "Left: 60         ");
    EXPECT_EQ(support::ScreenRow(1, 76, 80), "262kb");
    EXPECT_EQ(support::ScreenRow(1, 1, 42), std::string(42, ' '));
    EXPECT_EQ(support::ScreenRow(1, 60, 75), std::string(16, ' '));
    EXPECT_EQ(support::ScreenRow(2, 1, 80), std::string(80, ' '));
}

// Short values are padded to three cells so that the closing bracket stays at column 41, even for
// an empty value. Digits pass through the upper-casing unchanged.
TEST_F(StatusLineTest, ConferenceAccessIsUpperCasedAndFitToThree) {
    struct Case {
        const char* access;
        const char* text;
    } cases[] = {{"ab", "CnfAxs:[AB ]"}, {"abcdef", "CnfAxs:[ABC]"}, {"", "CnfAxs:[   ]"}, {"x1z", "CnfAxs:[X1Z]"}};
    for (const Case& k : cases) {
        Session.DoorInfo.SetConferenceAccess(k.access);
        UpdateStatusLine(StatusAll);
        EXPECT_EQ(support::ScreenRow(2, 30, 41), k.text) << k.access;
    }
}

// The divisor is 1000, not 1024, and the remainder is dropped: 262144 gives 262 rather than 256,
// and 35999 gives 35. The number is right-aligned in three cells.
TEST_F(StatusLineTest, FreeMemoryIsShownInThousandsOfBytes) {
    struct Case {
        uint32_t freeBytes;
        const char* text;
    } cases[] = {{262144, "262kb"}, {35999, " 35kb"}, {1000, "  1kb"}, {999, "  0kb"}};
    for (const Case& k : cases) {
        platform::HeapReset();
        // Allocating the surplus leaves exactly the wanted amount free. The case must not ask for
        // more than the heap has, or this unsigned subtraction wraps; when nothing is surplus, no
        // block is taken.
        const uint32_t used = platform::HeapMemAvail() - k.freeBytes;
        void* block = used ? platform::HeapGetMem(used) : nullptr;
        // This stops the test if the heap took more or less than was requested, since the text
        // below would then be judged against the wrong amount.
        ASSERT_EQ(platform::HeapMemAvail(), k.freeBytes);
        UpdateStatusLine(StatusClock);
        EXPECT_EQ(support::ScreenRow(1, 76, 80), k.text) << k.freeBytes;
        if (block) platform::HeapFreeMem(block, used);
    }
}

// A half rounds away from zero, so 2.5 shows as 3, and -0.4 shows as 0 without a sign. The longest
// case fills all 19 cells and loses the rest of its count and the closing bracket.
TEST_F(StatusLineTest, AmountsAreRoundedToWholeNumbers) {
    struct Case {
        double amount;
        int32_t count;
        const char* text;
    } cases[] = {
        {0.0, 0, "UL:0(0)            "},
        {2.5, 1, "UL:3(1)            "},
        {-0.4, 0, "UL:0(0)            "},
        {1234567890123.0, 2147483647, "UL:1234567890123(21"},  // cut to the field
    };
    for (const Case& k : cases) {
        Session.DoorInfo.SetUploadAmount(k.amount);
        Session.DoorInfo.SetUploadCount(k.count);
        UpdateStatusLine(StatusAll);
        EXPECT_EQ(support::ScreenRow(2, 43, 61), std::string(k.text).substr(0, 19)) << k.amount;
    }
}

TEST_F(StatusLineTest, ChatRequestBlinksTheUserNameInTheAlertColour) {
    Session.DoorInfo.SetChatRequested(true);
    DrawAll();
    // Adding 128 sets the top bit of the attribute, which is the blink bit: 16 + 12 + 128 = 156,
    // or 0x9C.
    const uint8_t alert = static_cast<uint8_t>(kBack * 16 + kAlert + 128);
    for (int c = 1; c <= 28; ++c) EXPECT_EQ(platform::ScreenAttr(1, c), alert) << c;
    EXPECT_EQ(platform::ScreenAttr(1, 30), kStatusAttr);
    EXPECT_EQ(platform::ScreenAttr(2, 1), kStatusAttr);
    // Chat answered: the redraw puts the name back in the status colours.
    Session.DoorInfo.SetChatRequested(false);
    // No background redraw is needed, because the name field repaints all 28 of its own cells.
    UpdateStatusLine(StatusAll);
    EXPECT_EQ(platform::ScreenAttr(1, 1), kStatusAttr);
}

TEST_F(StatusLineTest, LongTextsAreCutToTheirFields) {
    Session.DoorInfo.SetUserName("A Very Long User Name Of Thirty");
    Session.DoorInfo.SetSecurityLevel(255);
    DrawAll();
    // The name is cut after 28 characters, and column 29 must still be the blank gap before the
    // security level.
    EXPECT_EQ(support::ScreenRow(1, 1, 29), "A Very Long User Name Of Thi ");
    EXPECT_EQ(support::ScreenRow(1, 30, 41), "SecLvl:[255]");
}

TEST_F(StatusLineTest, EraseAndBackgroundFillBothRows) {
    DrawAll();
    UpdateStatusLine(StatusErase);
    for (int row = 1; row <= 2; ++row)
        for (int c = 1; c <= 80; ++c) {
            // Erased cells are blanks with attribute 0, black on black, so the status colours are
            // gone as well as the text.
            EXPECT_EQ(platform::ScreenChar(row, c), ' ');
            EXPECT_EQ(platform::ScreenAttr(row, c), 0);
        }
    UpdateStatusLine(StatusBackground);
    for (int row = 1; row <= 2; ++row)
        for (int c = 1; c <= 80; ++c) EXPECT_EQ(platform::ScreenAttr(row, c), kStatusAttr);
    EXPECT_EQ(platform::ScreenAttr(3, 1), platform::kStartupAttr);
}

TEST_F(StatusLineTest, DrawingNeverMovesTheCursorOrTheWindow) {
    platform::ConWindow(1, 3, 80, 25);
    platform::ConGotoXY(7, 4);
    int row0, col0;
    platform::ScreenCursor(&row0, &col0);
    for (StatusPart part : {StatusBackground, StatusAll, StatusClock, StatusFlags, StatusErase}) {
        UpdateStatusLine(part);
        EXPECT_EQ(platform::ConWhereX(), 7);
        EXPECT_EQ(platform::ConWhereY(), 4);
        int r, c;
        // The screen's own cursor is compared as well as the console's, because the console's
        // numbers depend on the window and could match while the cursor stood elsewhere.
        platform::ScreenCursor(&r, &c);
        EXPECT_EQ(r, row0);
        EXPECT_EQ(c, col0);
        int left, top, right, bottom;
        platform::ConWindowRect(&left, &top, &right, &bottom);
        EXPECT_EQ(top, 3);
    }
}

TEST(StatusTextTest, WritesCellsStraightIntoColourMemoryAndRunsOnPastColumn80) {
    platform::ScreenReset();
    // The arguments are column, then row, while ScreenChar takes the row first. Cells follow one
    // another in memory, so after column 80 of row 1 the text goes on at column 1 of row 2.
    WriteStatusText(79, 1, "abcd", 15 + 128, 4);
    const uint8_t attr = static_cast<uint8_t>(4 * 16 + 15 + 128);
    EXPECT_EQ(platform::ScreenChar(1, 79), 'a');
    EXPECT_EQ(platform::ScreenChar(1, 80), 'b');
    EXPECT_EQ(platform::ScreenChar(2, 1), 'c');
    EXPECT_EQ(platform::ScreenChar(2, 2), 'd');
    EXPECT_EQ(platform::ScreenAttr(2, 2), attr);
    EXPECT_EQ(platform::VideoLastSegment(), platform::kColourTextSegment);
    // Background 15 on foreground 15: kept to 8 bits.
    WriteStatusText(1, 3, "x", 15, 15);
    EXPECT_EQ(platform::ScreenAttr(3, 1), 0xFF);
    // Past the last cell nothing is written.
    WriteStatusText(80, 25, "yz", 7, 0);
    // Row 25, column 80 is the last cell of the screen. The y fits, and the z must not come round
    // to the top left corner.
    EXPECT_EQ(platform::ScreenChar(25, 80), 'y');
    EXPECT_EQ(platform::ScreenChar(1, 1), ' ');
}

class DoorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSessionState();
        platform::ScreenReset();
        platform::ConsoleInit();
        Session.BottomRow = 25;
    }
};

TEST_F(DoorWindowTest, WindowFollowsTheStatusLineAndKeepsTheCursorInIt) {
    struct Case {
        bool statusOn;
        int fromTop;             // the window before
        int x, y;                // cursor, window-relative, before
        int top, wantX, wantY;   // the new window's top and the cursor in it
    } cases[] = {
        {true, 1, 10, 5, 3, 10, 5},
        {false, 3, 10, 5, 1, 10, 5},
        {true, 1, 4, 25, 3, 1, 1},  // row 25 is not in rows 3..25 as row 25: stays at the corner
        {true, 3, 80, 23, 3, 80, 23},
    };
    for (const Case& k : cases) {
        // The old window must be set before the cursor, since ConGotoXY counts from the window's
        // corner.
        platform::ConWindow(1, k.fromTop, 80, 25);
        platform::ConGotoXY(k.x, k.y);
        Session.DoorInfo.SetStatusLineOn(k.statusOn);
        SetDoorWindow();
        int left, top, right, bottom;
        platform::ConWindowRect(&left, &top, &right, &bottom);
        EXPECT_EQ(left, 1);
        EXPECT_EQ(top, k.top);
        EXPECT_EQ(right, 80);
        EXPECT_EQ(bottom, 25);
        EXPECT_EQ(platform::ConWhereX(), k.wantX);
        EXPECT_EQ(platform::ConWhereY(), k.wantY);
    }
}

}  // namespace
