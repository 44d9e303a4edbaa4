// The door's text-file driver on real files: appending after an old text,
// reading lines in DOS form through buffers of any size, the errors.
#include "door/output/door_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_test_dir.h"
#include "platform/host/files.h"

namespace {

using dostest::TempDir;

// Runs the DoorTextFile calls on real files in a temporary directory and checks the returned error
// codes together with the bytes left on disk. The order is mostly the same: AssignDoorText names
// the file, Append, Reset or Rewrite opens it, text goes in or out, and DoorTextCloseFile ends it.
// File contents are compared after the close, since written text may sit in the buffer until then.
// The file mode is set without naming a file and one test changes it, so SetUp puts it back before
// each test.
class DoorTextTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetFileMode(platform::kFileModeCompat); }
    std::string Name(const std::string& rel) const { return dir / rel; }

    TempDir dir;
};

struct AppendCase {
    const char* name;
    bool exists;
    std::string before;
    std::string after;  // once "new" is appended
};

TEST_F(DoorTextTest, AppendContinuesTheOldText) {
    // Long enough to push an early Ctrl-Z out of the last 128 bytes: "A", Ctrl-Z and 200 letters
    // are 202 bytes, so the last block begins at offset 74 and the Ctrl-Z at offset 1 is kept as
    // text.
    const std::string tail(200, 'b');
    // With two Ctrl-Z characters in the last block the later one is the cut: in the fourth case
    // they stand at offsets 2 and 5, and "new" goes in at offset 5.
    const AppendCase cases[] = {
        {"MissingFileIsCreated", false, "", "new"},
        {"EmptyFileFromOffsetZero", true, "", "new"},
        {"CtrlZEndIsReplaced", true, "old\x1A", "oldnew"},
        {"TextAfterTheLastCtrlZGoesToo", true, "ab\x1A" "cd\x1A" "ef", "ab\x1A" "cdnew"},
        {"CtrlZBeforeTheLastBlockStays", true, "A\x1A" + tail, "A\x1A" + tail + "new"},
        {"NoCtrlZAppendsAtTheEnd", true, "plain text", "plain textnew"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = std::string(c.name) + ".txt";
        // The missing-file case writes nothing here, so the append itself has to create the file.
        if (c.exists) dir.Write(rel, c.before);
        DoorTextFile f;
        AssignDoorText(f, Name(rel));
        ASSERT_EQ(DoorTextAppend(f), 0);
        EXPECT_EQ(DoorTextWriteStr(f, "new"), 0);
        EXPECT_EQ(DoorTextCloseFile(f), 0);
        EXPECT_EQ(dir.Read(rel), c.after);
    }
}

TEST_F(DoorTextTest, AppendRemembersTheBlockItRead) {
    dir.Write("log.txt", std::string(300, 'x'));
    DoorTextFile f;
    AssignDoorText(f, Name("log.txt"));
    ASSERT_EQ(DoorTextAppend(f), 0);
    // The last block of a 300-byte file starts at 172.
    EXPECT_EQ(f.AppendBlockOffset(), 300u - 128u);
    EXPECT_EQ(DoorTextCloseFile(f), 0);
}

TEST_F(DoorTextTest, OpenErrors) {
    DoorTextFile f;
    AssignDoorText(f, Name("missing.txt"));
    EXPECT_EQ(DoorTextReset(f), platform::kDosFileNotFound);
    EXPECT_EQ(f.mode, DoorTextMode::Closed);

    // With the default open mode (read and write) a read-only file cannot be
    // opened even for reading; read-only access opens it.
    dir.Write("ro.txt", "text\r\n");
    dir.ReadOnly("ro.txt");
    AssignDoorText(f, Name("ro.txt"));
    EXPECT_EQ(DoorTextReset(f), platform::kDosAccessDenied);
    // The mode counts at the open: the same DoorTextFile, not assigned again, opens once the mode
    // has changed.
    platform::SetFileMode(0x40);
    EXPECT_EQ(DoorTextReset(f), 0);
    EXPECT_EQ(DoorTextCloseFile(f), 0);
}

TEST_F(DoorTextTest, RewriteCutsAnExistingFile) {
    dir.Write("old.txt", "a long old text\r\n");
    DoorTextFile f;
    AssignDoorText(f, Name("old.txt"));
    ASSERT_EQ(DoorTextRewrite(f), 0);
    EXPECT_EQ(DoorTextWriteLn(f, "hi"), 0);
    EXPECT_EQ(DoorTextCloseFile(f), 0);
    // The old text had 17 bytes and 4 remain, so nothing of it shows behind the new line.
    EXPECT_EQ(dir.Read("old.txt"), "hi\r\n");
}

TEST_F(DoorTextTest, FullDiskIsTheDiskWriteError) {
    DoorTextFile f;
    // On Linux this device opens normally and fails writes with "no space left", which gives a
    // full disk on demand.
    AssignDoorText(f, "/dev/full");
    ASSERT_EQ(DoorTextRewrite(f), 0);
    EXPECT_EQ(DoorTextWriteStr(f, "lost"), 0);  // still in the buffer
    // The close writes the buffer out, so the lost text is reported here; the file counts as
    // closed all the same.
    EXPECT_EQ(DoorTextCloseFile(f), platform::kRunDiskWrite);
    EXPECT_EQ(f.mode, DoorTextMode::Closed);
}

// Reads a line before asking for the end, so an empty file gives one empty line instead of none.
std::vector<std::string> ReadAll(DoorTextFile& f) {
    std::vector<std::string> lines;
    bool eof = false;
    do {
        String255 line;
        EXPECT_EQ(DoorTextReadLn(f, &line), 0);
        lines.push_back(line.Str());
        EXPECT_EQ(DoorTextEof(f, &eof), 0);
    } while (!eof);
    return lines;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST_F(DoorTextTest, LinesInDosOrLinuxFormAtAnyBufferSize) {
    const std::string longLine(300, 'L');
    const ReadCase cases[] = {
        {"CrLfLines", "one\r\ntwo\r\n", {"one", "two"}},
        {"CrAlone", "one\rtwo", {"one", "two"}},
        {"LfAlone", "one\ntwo\n", {"one", "two"}},
        {"CrLfThenLfThenCr", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"LongLfLineIsCutRestSkipped", std::string(300, 'L') + "\nnext\n", {std::string(255, 'L'), "next"}},
        {"CtrlZEndsTheText", "shown\r\n\x1A" "hidden\r\n", {"shown"}},
        {"CtrlZInsideALineEndsItThere", "ab\x1A" "cd\r\n", {"ab"}},
        {"CrAtTheFileEnd", "one\r", {"one"}},
        {"EmptyFileIsOneEmptyLine", "", {""}},
        {"LongLineIsCutRestSkipped", longLine + "\r\nnext", {std::string(255, 'L'), "next"}},
    };
    // A one-byte buffer splits CR from LF across two fills, 128 bytes makes the 300-character
    // lines span three fills, and 10000 holds a whole file at once.
    for (uint16_t size : {uint16_t{1}, uint16_t{3}, uint16_t{128}, uint16_t{10000}}) {
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " buffer " + std::to_string(size));
            dir.Write("in.txt", c.bytes);
            // Declared before the file and alive past its close, so the pointer handed over stays
            // valid for all reads.
            std::vector<uint8_t> buffer(size);
            DoorTextFile f;
            AssignDoorText(f, Name("in.txt"));
            SetDoorTextBuffer(f, buffer.data(), size);
            ASSERT_EQ(DoorTextReset(f), 0);
            EXPECT_EQ(ReadAll(f), c.lines);
            EXPECT_EQ(DoorTextCloseFile(f), 0);
        }
    }
}

TEST_F(DoorTextTest, WrongDirectionIsRefused) {
    dir.Write("in.txt", "x");
    DoorTextFile f;
    AssignDoorText(f, Name("in.txt"));
    String255 line;
    EXPECT_EQ(DoorTextReadLn(f, &line), platform::kRunFileNotOpen);
    ASSERT_EQ(DoorTextReset(f), 0);
    // The refused write leaves the file open for reading, so the first close succeeds and the
    // second finds nothing open.
    EXPECT_EQ(DoorTextWriteStr(f, "y"), platform::kRunFileNotOutput);
    EXPECT_EQ(DoorTextCloseFile(f), 0);
    EXPECT_EQ(DoorTextCloseFile(f), platform::kRunFileNotOpen);
}

}  // namespace
