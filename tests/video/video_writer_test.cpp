// The direct video writer: where the cells land, which segment and adapter
// the video BIOS answers lead to, and when stores wait for a retrace.
#include "video/video_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bios/video_bios.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/cga_status_testing.h"
#include "support/machine_control.h"

namespace {

using platform::AdapterModel;

// Drives VideoInit and VideoWriteString against a simulated machine, then reads the result back
// through the platform's screen, video memory and status-read counter. The BIOS model and the
// state VideoInit sets up outlive a single test, so a test that changes the model calls VideoInit
// again before it writes, and the fixture puts VGA in mode 3 back afterwards. Counters are
// compared with a reading taken earlier in the same test, not with fixed totals.
class VideoWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The model must be set before VideoInit, which takes the segment and the snow wait from
        // the BIOS answers.
        platform::SetVideoBiosModel(AdapterModel::Vga, 3);
        platform::ConsoleInit();
        VideoInit();
    }
    void TearDown() override {
        // A test may end on another adapter; without this a later test could inherit its segment
        // or snow wait.
        platform::SetVideoBiosModel(AdapterModel::Vga, 3);
        VideoInit();
    }
};

TEST_F(VideoWriterTest, CellsLandAtRowAndColumnOffsets) {
    struct OffsetCase {
        uint8_t row, col;
        uint16_t offset;
    };
    // The offset is ((row - 1) * 80 + (col - 1)) * 2, both counting from 1: row 13, column 41
    // gives (960 + 40) * 2 = 2000, and the last cell, 25/80, gives 3998.
    const OffsetCase cases[] = {{1, 1, 0}, {1, 80, 158}, {2, 1, 160}, {13, 41, 2000}, {25, 80, 3998}};
    for (const OffsetCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << "row " << int(tc.row) << " col " << int(tc.col));
        VideoWriteString(String255("Q"), tc.row, tc.col, 0x5A);
        // Character in the low byte, attribute in the high byte.
        EXPECT_EQ(platform::VideoLoadWord(0xB800, tc.offset), 0x5A00 | 'Q');
        EXPECT_EQ(platform::ScreenChar(tc.row, tc.col), 'Q');
        EXPECT_EQ(platform::ScreenAttr(tc.row, tc.col), 0x5A);
    }
}

TEST_F(VideoWriterTest, TextRunsOnIntoTheNextRowWithoutMovingTheCursor) {
    platform::ScreenSetCursor(10, 10);
    // Column 79 leaves two cells in row 4, so "c" goes to offset 640, which is row 5, column 1.
    VideoWriteString(String255("abc"), 4, 79, 0x1E);
    EXPECT_EQ(platform::ScreenChar(4, 79), 'a');
    EXPECT_EQ(platform::ScreenChar(4, 80), 'b');
    EXPECT_EQ(platform::ScreenChar(5, 1), 'c');
    EXPECT_EQ(platform::ScreenAttr(5, 1), 0x1E);
    int row0, col0;
    platform::ScreenCursor(&row0, &col0);
    EXPECT_EQ(row0, 10);
    EXPECT_EQ(col0, 10);
    // Control characters are glyphs here, stored as they are.
    VideoWriteString(std::string_view("\x1b\r\n", 3), 6, 1, 0x07);
    // Three neighbouring cells prove that neither CR nor LF moved the writing position.
    EXPECT_EQ(platform::ScreenChar(6, 1), 0x1B);
    EXPECT_EQ(platform::ScreenChar(6, 2), '\r');
    EXPECT_EQ(platform::ScreenChar(6, 3), '\n');
}

TEST_F(VideoWriterTest, AnEmptyTextTouchesNothing) {
    VideoWriteString(String255("x"), 1, 1, 0x07);
    // Both readings precede the switch to CGA, so the switch and VideoInit must also leave the
    // screen and the status register alone.
    const uint64_t before = platform::ScreenGeneration();
    const uint32_t statusReads = platform::CgaStatusReadCount();
    // On a CGA a stray store would also show up as status reads.
    platform::SetVideoBiosModel(AdapterModel::Cga, 3);
    VideoInit();
    VideoWriteString(String255(""), 12, 40, 0x4F);
    EXPECT_EQ(platform::ScreenGeneration(), before);
    EXPECT_EQ(platform::CgaStatusReadCount(), statusReads);
    EXPECT_EQ(platform::ScreenAttr(12, 40), 0x07);
}

TEST_F(VideoWriterTest, AdapterSegmentAndSnowWaitByBiosAnswers) {
    struct AdapterCase {
        const char* name;
        AdapterModel model;
        uint8_t mode;
        AdapterKind kind;
        uint16_t segment;
        bool snow;
    };
    // The segment follows the mode (7 gives 0xB000, 3 gives 0xB800), while the snow wait follows
    // the detected kind, which can differ from the model.
    const AdapterCase cases[] = {
        {"VGA in mode 3", AdapterModel::Vga, 3, AdapterKind::Vga, 0xB800, false},
        {"VGA in mode 7", AdapterModel::Vga, 7, AdapterKind::Vga, 0xB000, false},
        {"MCGA", AdapterModel::Mcga, 3, AdapterKind::Mcga, 0xB800, false},
        {"colour EGA in mode 3", AdapterModel::ColourEga, 3, AdapterKind::Ega, 0xB800, false},
        {"monochrome EGA in mode 7", AdapterModel::MonoEga, 7, AdapterKind::Ega, 0xB000, false},
        {"CGA", AdapterModel::Cga, 3, AdapterKind::Cga, 0xB800, true},
        {"MDA", AdapterModel::Mda, 7, AdapterKind::Mda, 0xB000, false},
        // An EGA whose kind does not match the mode counts as absent.
        {"colour EGA in mode 7 is an MDA", AdapterModel::ColourEga, 7, AdapterKind::Mda, 0xB000, false},
        {"monochrome EGA in mode 3 is a CGA", AdapterModel::MonoEga, 3, AdapterKind::Cga, 0xB800, true},
    };
    for (const AdapterCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        platform::SetVideoBiosModel(tc.model, tc.mode);
        // These two are asked before VideoInit runs for this model, so they must not depend on it.
        EXPECT_EQ(CurrentVideoMode(), tc.mode);
        EXPECT_EQ(DetectAdapter(), tc.kind);
        VideoInit();
        EXPECT_EQ(VideoSegment(), tc.segment);
        EXPECT_EQ(SnowWait(), tc.snow);

        const uint32_t reads = platform::CgaStatusReadCount();
        VideoWriteString(String255("snow?"), 3, 1, 0x07);
        EXPECT_EQ(platform::VideoLastSegment(), tc.segment);
        EXPECT_EQ(platform::ScreenChar(3, 5), '?');
        // Five characters need at least five reads; the status is not scripted here, so only a
        // lower bound is certain.
        const uint32_t waited = platform::CgaStatusReadCount() - reads;
        if (tc.snow)
            EXPECT_GE(waited, 5u) << "every store waits for a retrace";
        else
            EXPECT_EQ(waited, 0u);
    }
}

TEST_F(VideoWriterTest, OnACgaEachStoreWaitsForTheNextRetrace) {
    constexpr uint8_t H = platform::CGA_STATUS_HRETRACE, V = platform::CGA_STATUS_VRETRACE;
    struct RetraceCase {
        const char* name;
        std::vector<uint8_t> status;  // what the status register shows, read by read
        // Includes the read that releases the store. For {H, H, 0, H} two reads see the late
        // retrace, the third sees it end and the fourth sees a new one begin: 4.
        std::size_t readsBeforeStore;
    };
    const RetraceCase cases[] = {
        {"vertical retrace: store at once", {V | H}, 1},
        {"vertical retrace alone: store at once", {V}, 1},
        {"in the display: wait for the horizontal retrace", {0, 0, 0, H}, 4},
        {"a horizontal retrace under way is too late", {H, H, 0, H}, 4},
        {"the wait looks again after a late retrace", {H, 0, 0, H}, 4},
        {"a vertical retrace after a late one", {H, V | H}, 2},
    };
    for (const RetraceCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        platform::SetVideoBiosModel(AdapterModel::Cga, 3);
        VideoInit();
        ASSERT_TRUE(SnowWait());
        // Blanks the cell so that a "*" from the previous case cannot pass the check, and does so
        // before the script is set so that its own reads use none of it.
        VideoWriteString(String255(" "), 5, 1, 0x07);
        // The status is read until the store is due, and not once more.
        std::vector<uint8_t> status = tc.status;
        status.push_back(0);  // one read too many would see this
        platform::ScriptCgaStatus(status.data(), static_cast<int>(status.size()));
        const uint32_t before = platform::CgaStatusReadCount();
        VideoWriteString(String255("*"), 5, 1, 0x07);
        EXPECT_EQ(platform::CgaStatusReadCount() - before, tc.readsBeforeStore);
        EXPECT_EQ(platform::ScreenChar(5, 1), '*');
        // Ends the script while its vector still exists, and before the next case's blanking
        // write.
        platform::ScriptCgaStatus(nullptr, 0);
    }
}

}  // namespace
