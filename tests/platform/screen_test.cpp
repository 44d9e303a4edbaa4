// The virtual screen: video memory, the video BIOS answers for the cursor
// and the adapter, the CGA status register and the CP437 glyphs.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios/video_bios.h"
#include "platform/host/cp437.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/machine_control.h"

namespace {

using namespace platform;

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVideoBiosModel(AdapterModel::Vga, 3);
        ScreenReset();
    }
    void TearDown() override { SetVideoBiosModel(AdapterModel::Vga, 3); }

    static VideoRegs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        VideoRegs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        VideoBios(r);
        return r;
    }
};

TEST_F(ScreenTest, VideoMemoryHoldsWordsAtByteOffsets) {
    VideoStoreWord(0xB800, 162, 0x1E41);
    EXPECT_EQ(ScreenChar(2, 2), 'A');
    EXPECT_EQ(ScreenAttr(2, 2), 0x1E);
    // Both segments name the one screen.
    EXPECT_EQ(VideoLoadWord(0xB000, 162), 0x1E41);
    VideoStoreWord(0xB000, 0, 0x0742);
    EXPECT_EQ(VideoLastSegment(), 0xB000);
    EXPECT_EQ(ScreenChar(1, 1), 'B');
    // A word at an odd offset straddles two cells.
    VideoStoreWord(0xB800, 1, 0x5A4F);
    EXPECT_EQ(ScreenAttr(1, 1), 0x4F);
    EXPECT_EQ(ScreenChar(1, 2), 0x5A);
    // Off-screen memory keeps what is stored and changes no visible cell;
    // the very last offset wraps inside the memory.
    const uint64_t gen = ScreenGeneration();
    VideoStoreWord(0xB800, 4000, 0x1234);
    EXPECT_EQ(VideoLoadWord(0xB800, 4000), 0x1234);
    VideoStoreWord(0xB800, 0xFFFF, 0x0000);
    EXPECT_GT(ScreenGeneration(), gen);
    // No memory at other segments.
    VideoStoreWord(0xA000, 0, 0x4F58);
    EXPECT_NE(ScreenChar(1, 1), 'X');
    EXPECT_EQ(ScreenChar(0, 1), 0);
    EXPECT_EQ(ScreenChar(26, 1), 0);
    EXPECT_EQ(ScreenAttr(1, 81), 0);
}

// A run of words stores what the words one at a time would, at an even or
// odd start and across the end of the memory, where offsets wrap.
TEST_F(ScreenTest, ARunOfWordsStoresAsOneWordAtATime) {
    const uint16_t words[] = {0x1E41, 0x2F42, 0x3043, 0x4144, 0x5245};
    // 0x7FF6 ends exactly at the end of the memory; 0x7FF7 passes it by one byte.
    const uint16_t starts[] = {0, 161, 3998, 0x7FF6, 0x7FF7, 0x7FFC, 0x7FFD, 0xFFFE};
    for (uint16_t start : starts) {
        SCOPED_TRACE(start);
        ScreenReset();
        for (std::size_t i = 0; i < std::size(words); ++i) {
            VideoStoreWord(0xB800, static_cast<uint16_t>(start + 2 * i), words[i]);
        }
        uint8_t expected[0x8000];
        for (uint32_t at = 0; at < sizeof expected; at += 2) {
            const uint16_t w = VideoLoadWord(0xB800, static_cast<uint16_t>(at));
            expected[at] = static_cast<uint8_t>(w & 0xFF);
            expected[at + 1] = static_cast<uint8_t>(w >> 8);
        }
        ScreenReset();
        const uint64_t gen = ScreenGeneration();
        VideoStoreWords(0xB800, start, words, std::size(words));
        EXPECT_GT(ScreenGeneration(), gen);
        for (uint32_t at = 0; at < sizeof expected; at += 2) {
            const uint16_t w = VideoLoadWord(0xB800, static_cast<uint16_t>(at));
            ASSERT_EQ(w & 0xFF, expected[at]) << "offset " << at;
            ASSERT_EQ(w >> 8, expected[at + 1]) << "offset " << at;
        }
    }
}

// A fill covers exactly its cells of the row, whatever its width; columns
// off the screen are cut off.
TEST_F(ScreenTest, RowFillCoversItsCellsOnly) {
    struct FillCase {
        int from, to;          // as asked
        int firstCol, lastCol;  // what is filled; lastCol < firstCol: nothing
    };
    const FillCase cases[] = {
        {1, 80, 1, 80}, {5, 5, 5, 5}, {3, 10, 3, 10}, {2, 8, 2, 8}, {77, 80, 77, 80}, {0, 90, 1, 80}, {10, 9, 10, 9},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        ScreenReset();
        for (int r = 6; r <= 8; ++r) ScreenFill(r, 1, kScreenCols, 'S', 0x1F);
        ScreenFill(7, c.from, c.to, 'f', 0x4E);
        for (int r = 6; r <= 8; ++r) {
            for (int col = 1; col <= kScreenCols; ++col) {
                const bool filled = r == 7 && col >= c.firstCol && col <= c.lastCol;
                ASSERT_EQ(ScreenChar(r, col), filled ? 'f' : 'S') << "row " << r << " column " << col;
                ASSERT_EQ(ScreenAttr(r, col), filled ? 0x4E : 0x1F) << "row " << r << " column " << col;
            }
        }
    }
}

TEST_F(ScreenTest, BiosCursorShapeAndPosition) {
    Call(0x0200, 0x0000, 0, 0x0C27);  // row 12, column 39
    Call(0x0100, 0, 0x0007);          // a block
    VideoRegs r = Call(0x0300);
    EXPECT_EQ(r.dx, 0x0C27);
    EXPECT_EQ(r.cx, 0x0007);
    EXPECT_TRUE(ScreenCursorVisible());

    // The door's hide and show.
    Call(0x0100, 0, 0x2000);
    EXPECT_FALSE(ScreenCursorVisible());
    Call(0x0100, 0, 0x0607);
    EXPECT_TRUE(ScreenCursorVisible());
    // A start line below the end line shows nothing either.
    Call(0x0100, 0, 0x0703);
    EXPECT_FALSE(ScreenCursorVisible());
    Call(0x0100, 0, 0x0607);

    // Pages other than 0 are not shown: their cursor does not move ours.
    Call(0x0200, 0x0100, 0, 0x0101);
    EXPECT_EQ(Call(0x0300).dx, 0x0C27);
    // A cursor placed off the screen is not shown.
    Call(0x0200, 0, 0, 0x1900);
    EXPECT_FALSE(ScreenCursorVisible());
}

TEST_F(ScreenTest, BiosAnswersByAdapter) {
    struct BiosCase {
        AdapterModel model;
        uint8_t mode;
        uint8_t combinationAl, combinationBl;  // AX=1A00h
        uint8_t stateAl;                        // AX=1C00h
        uint8_t enableAl;                       // AX=1200h BL=32h
        bool egaInfo;                           // AX=1200h BL=10h answered
        uint8_t egaBh;
    };
    const BiosCase cases[] = {
        {AdapterModel::Vga, 3, 0x1A, 0x08, 0x1C, 0x12, true, 0},
        {AdapterModel::Vga, 7, 0x1A, 0x07, 0x1C, 0x12, true, 1},
        {AdapterModel::Mcga, 3, 0x1A, 0x0C, 0x00, 0x12, false, 0xFF},
        {AdapterModel::ColourEga, 3, 0x00, 0x00, 0x00, 0x00, true, 0},
        {AdapterModel::MonoEga, 7, 0x00, 0x00, 0x00, 0x00, true, 1},
        {AdapterModel::Cga, 3, 0x00, 0x00, 0x00, 0x00, false, 0xFF},
        {AdapterModel::Mda, 7, 0x00, 0x00, 0x00, 0x00, false, 0xFF},
    };
    for (const BiosCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << "adapter " << int(tc.model) << " mode " << int(tc.mode));
        SetVideoBiosModel(tc.model, tc.mode);
        VideoRegs mode = Call(0x0F00);
        EXPECT_EQ(mode.ax, 80 << 8 | tc.mode);
        VideoRegs dcc = Call(0x1A00);
        EXPECT_EQ(dcc.ax & 0xFF, tc.combinationAl);
        EXPECT_EQ(dcc.bx & 0xFF, tc.combinationBl);
        EXPECT_EQ(Call(0x1C00, 0, 0xFFFF).ax & 0xFF, tc.stateAl);
        EXPECT_EQ(Call(0x1200, 0x0032).ax & 0xFF, tc.enableAl);
        VideoRegs info = Call(0x1200, 0xFF10, 0xFFFF);
        EXPECT_EQ(info.cx != 0xFFFF, tc.egaInfo);
        EXPECT_EQ(info.bx >> 8, tc.egaBh);
    }
}

TEST_F(ScreenTest, CgaStatusShowsBothRetraces) {
    bool horizontalOn = false, horizontalOff = false, vertical = false;
    for (int i = 0; i < 300; ++i) {
        uint8_t s = CgaStatus();
        if (s & 0x01) horizontalOn = true; else horizontalOff = true;
        if (s & 0x08) vertical = true;
    }
    EXPECT_TRUE(horizontalOn);
    EXPECT_TRUE(horizontalOff);
    EXPECT_TRUE(vertical);
}

TEST_F(ScreenTest, ResetBlanksTheScreenAndHomesTheCursor) {
    ScreenFill(5, 1, 80, 'x', 0x4E);
    ScreenSetCursor(7, 7);
    ScreenSetCursorShape(0x20, 0);
    const uint64_t generation = ScreenGeneration();
    ScreenReset();
    EXPECT_GT(ScreenGeneration(), generation) << "a display would keep showing the old screen";
    EXPECT_EQ(ScreenChar(5, 40), ' ');
    EXPECT_EQ(ScreenAttr(5, 40), 0x07);
    int r, c;
    ScreenCursor(&r, &c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(ScreenCursorVisible());
}

TEST(Cp437Test, GlyphsOfTheCodePage) {
    struct Glyph {
        uint8_t byte;
        char32_t cp;
    };
    const Glyph glyphs[] = {
        {0x00, U' '},   {0x01, U'☺'},  {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0D, U'♪'},
        {0x1A, U'→'},   {0x1B, U'←'},  {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'},
        {0x9E, U'₧'},   {0xB0, U'░'},  {0xB3, U'│'}, {0xBA, U'║'}, {0xC4, U'─'}, {0xC9, U'╔'},
        {0xCE, U'╬'},   {0xDB, U'█'},  {0xDF, U'▀'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF9, U'∙'},
        {0xFA, U'·'},   {0xFE, U'■'},  {0xFF, U'\u00A0'},
    };
    for (const Glyph& g : glyphs) EXPECT_EQ(Cp437ToUnicode(g.byte), g.cp) << "byte " << int(g.byte);
    EXPECT_EQ(Cp437ToUtf8(0xC9), "╔");
    EXPECT_EQ(Cp437ToUtf8(0x82), "é");
    EXPECT_EQ(Cp437ToUtf8('A'), "A");
}

TEST(Cp437Test, EveryGlyphMapsBackToItsByte) {
    for (int i = 1; i < 256; ++i) {
        uint8_t back = 0;
        ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(i)), &back)) << i;
        EXPECT_EQ(back, i);
    }
    uint8_t b = 0;
    EXPECT_FALSE(UnicodeToCp437(U'€', &b));
}

}  // namespace
