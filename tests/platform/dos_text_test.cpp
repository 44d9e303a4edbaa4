/*
 * Checks the DOS-style text file calls against real files in a temporary directory. The fixture
 * points drive C at that directory, so each test can plant or inspect a file by its host path
 * while the calls under test reach it by its DOS path. Reading is covered by line ends, Ctrl-Z and
 * overlong lines, writing by what has reached the host file at each moment. The remaining tests
 * cover append, error codes, failing writes, and names occupied by something other than a plain
 * file. A TextFile must be opened by TextOpenRead, TextCreate or TextAppend before use, and output
 * still buffered reaches the host file only at TextFlush or TextClose.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "dos_test_dir.h"
#include "platform/host/files.h"
#include "support/case_name.h"

namespace {

using dostest::ScopedEnv;
using dostest::TempDir;
using namespace platform;

class TextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before anything is written when no temporary directory could be made.
        ASSERT_FALSE(dir.Path().empty());
        dir.MakeDir("Bbs");
    }

    // Every line of the fixture file, read as the door reads a shown file.
    std::vector<std::string> ReadAll(const std::string& bytes) {
        // The host name is in mixed case and the DOS path below in capitals, so each read also
        // shows that the lookup ignores case.
        dir.Write("Bbs/Shown.Txt", bytes);
        TextFile f;
        std::vector<std::string> lines;
        // EXPECT is used here since ASSERT returns without a value, which a function returning a
        // vector does not allow.
        EXPECT_EQ(TextOpenRead(f, "C:\\BBS\\SHOWN.TXT"), kDosOk);
        // The cap of 100 ends the loop should TextEof never turn true; the longest case has four
        // lines.
        while (!TextEof(f) && lines.size() < 100) {
            std::string line;
            EXPECT_EQ(TextReadLine(f, &line), kDosOk);
            lines.push_back(line);
        }
        EXPECT_EQ(TextClose(f), kDosOk);
        return lines;
    }

    // Must stay declared before the drive setting: members are initialised in order, and that one
    // takes its path from this directory.
    TempDir dir;
    ScopedEnv drive{"DRIVE_C", dir.Path().c_str()};
};

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class TextLines : public TextFiles, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TextLines, SplitAtEveryLineEnd) { EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().lines) << GetParam().name; }

// 45 characters over the 255 a line can hold. The surplus is dropped up to the line end, so the
// following read gives "next" and not the 45 leftover characters.
const std::string k300(300, 'x');

// Ctrl-Z ends the text wherever it stands. After "tw" it still leaves a last line "tw", but at a
// line start it adds no empty one. In the buffer case 127 letters and the CR fill the 128 bytes
// exactly, so the LF is the first byte of the next block.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TextLines,
    ::testing::Values(
        LineCase{"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        LineCase{"CR alone", "one\rtwo\r", {"one", "two"}},
        LineCase{"LF alone", "one\ntwo\n", {"one", "two"}},
        LineCase{"all three mixed", "one\ntwo\r\nthree\rfour\n", {"one", "two", "three", "four"}},
        // Two line ends: a CR after an LF is not part of it.
        LineCase{"LF CR", "one\n\rtwo", {"one", "", "two"}},
        LineCase{"empty lines, LF alone", "\n\nend\n", {"", "", "end"}},
        LineCase{"empty lines", "\r\n\r\nend", {"", "", "end"}},
        LineCase{"last line without end", "one\r\ntwo", {"one", "two"}},
        LineCase{"Ctrl-Z in the middle", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
        LineCase{"Ctrl-Z at a line start", "one\r\n\x1A\r\nmore", {"one"}},
        LineCase{"Ctrl-Z only", "\x1A", {}},
        LineCase{"empty file", "", {}},
        LineCase{"300 characters", k300 + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
        LineCase{"300 characters, CR alone", k300 + "\rnext", {std::string(255, 'x'), "next"}},
        LineCase{"300 characters, LF alone", k300 + "\nnext\n", {std::string(255, 'x'), "next"}},
        LineCase{"exactly 255", std::string(255, 'y') + "\r\n", {std::string(255, 'y')}},
        // The LF after a CR at the end of a 128-byte block is still the line end.
        LineCase{"CR LF across the buffer", std::string(127, 'b') + "\r\nz", {std::string(127, 'b'), "z"}}),
    support::CaseName());

TEST_F(TextFiles, ReadingAtTheEndGivesEmptyLines) {
    dir.Write("Bbs/One.Txt", "only\r\n");
    TextFile f;
    ASSERT_EQ(TextOpenRead(f, "C:\\BBS\\ONE.TXT"), kDosOk);
    std::string line;
    ASSERT_EQ(TextReadLine(f, &line), kDosOk);
    EXPECT_EQ(line, "only");
    EXPECT_TRUE(TextEof(f));
    // A leftover value shows that a read at the end empties the string and does not just leave it
    // alone.
    line = "stale";
    EXPECT_EQ(TextReadLine(f, &line), kDosOk);
    EXPECT_EQ(line, "");
    EXPECT_EQ(TextClose(f), kDosOk);
}

TEST_F(TextFiles, WrittenLinesEndInCrLf) {
    TextFile f;
    ASSERT_EQ(TextCreate(f, "C:\\BBS\\Out.Txt"), kDosOk);
    ASSERT_EQ(TextWriteLn(f, "one"), kDosOk);
    ASSERT_EQ(TextWrite(f, "tw"), kDosOk);
    ASSERT_EQ(TextWrite(f, "o"), kDosOk);
    ASSERT_EQ(TextWriteLn(f, ""), kDosOk);
    // Far larger than the 128-byte buffer, so one call has to pass through several blocks without
    // losing or reordering bytes.
    std::string big(1000, 'q');
    ASSERT_EQ(TextWriteLn(f, big), kDosOk);
    ASSERT_EQ(TextClose(f), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/Out.Txt"), "one\r\ntwo\r\n" + big + "\r\n");
}

TEST_F(TextFiles, OutputGoesOutInBlocksAndOnFlush) {
    TextFile f;
    ASSERT_EQ(TextCreate(f, "C:\\BBS\\CAP.TXT"), kDosOk);
    ASSERT_EQ(TextWrite(f, std::string(100, 'a')), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/CAP.TXT").size(), 0u);
    // 100 + 50 makes 150 bytes: one full block of 128 goes out and 22 wait for the flush.
    ASSERT_EQ(TextWrite(f, std::string(50, 'b')), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/CAP.TXT").size(), 128u);
    ASSERT_EQ(TextFlush(f), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/CAP.TXT").size(), 150u);
    ASSERT_EQ(TextClose(f), kDosOk);

    // A buffer of the file's own replaces the 128 bytes.
    TextFile own;
    // Sized before TextCreate, so the file is opened with it in place. 500 bytes fit in 1024, and
    // nothing is on disk until the close.
    own.buffer.resize(1024);
    ASSERT_EQ(TextCreate(own, "C:\\BBS\\CAP.TXT"), kDosOk);
    ASSERT_EQ(TextWrite(own, std::string(500, 'c')), kDosOk);
    // Zero also shows that TextCreate emptied the 150 bytes left from the first half.
    EXPECT_EQ(dir.Read("Bbs/CAP.TXT").size(), 0u);
    ASSERT_EQ(TextClose(own), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/CAP.TXT"), std::string(500, 'c'));
}

struct AppendCase {
    const char* name;
    std::string before;
    std::string after;  // after appending the line "new"
};

class TextAppendCases : public TextFiles, public ::testing::WithParamInterface<AppendCase> {};

// Only the tail of the file is searched for a Ctrl-Z, and the text is cut at the first one found
// there. With 200 letters after it, the mark at offset 1 of a 202-byte file lies before the last
// 128 bytes, which start at offset 74, so it stays and the new line follows the letters.
TEST_P(TextAppendCases, CutsAtCtrlZInTheLastBlock) {
    const AppendCase& c = GetParam();
    dir.Write("Bbs/Sxcap1.Cap", c.before);
    TextFile f;
    ASSERT_EQ(TextAppend(f, "C:\\BBS\\SXCAP1.CAP"), kDosOk);
    ASSERT_EQ(TextWriteLn(f, "new"), kDosOk);
    ASSERT_EQ(TextClose(f), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/Sxcap1.Cap"), c.after) << c.name;
}

const std::string k200(200, 'p');

INSTANTIATE_TEST_SUITE_P(
    Tails, TextAppendCases,
    ::testing::Values(AppendCase{"no end mark", "old\r\n", "old\r\nnew\r\n"},
                      AppendCase{"end mark last", "old\r\n\x1A", "old\r\nnew\r\n"},
                      AppendCase{"first mark of the tail", "old\x1A\x1Ajunk", "oldnew\r\n"},
                      AppendCase{"mark before the last 128 bytes", "a\x1A" + k200, "a\x1A" + k200 + "new\r\n"},
                      AppendCase{"empty file", "", "new\r\n"}),
    support::CaseName());

// A missing file and a missing directory give different codes. The one TextFile serves all four
// calls, as a failed open does not leave it in use.
TEST_F(TextFiles, AppendNeedsAnExistingFile) {
    TextFile f;
    EXPECT_EQ(TextAppend(f, "C:\\BBS\\NONE.CAP"), kDosFileNotFound);
    EXPECT_EQ(TextAppend(f, "C:\\NONE\\X.CAP"), kDosPathNotFound);
    EXPECT_EQ(TextOpenRead(f, "C:\\BBS\\NONE.TXT"), kDosFileNotFound);
    EXPECT_EQ(TextCreate(f, "C:\\NONE\\X.TXT"), kDosPathNotFound);
}

TEST_F(TextFiles, WrongDirectionAndClosedFiles) {
    dir.Write("Bbs/In.Txt", "x\r\n");
    TextFile in, out, closed;
    std::string line;
    ASSERT_EQ(TextOpenRead(in, "C:\\BBS\\IN.TXT"), kDosOk);
    ASSERT_EQ(TextCreate(out, "C:\\BBS\\OUT.TXT"), kDosOk);
    EXPECT_EQ(TextWrite(in, "y"), kRunFileNotOutput);
    EXPECT_EQ(TextReadLine(out, &line), kRunFileNotInput);
    EXPECT_EQ(TextReadLine(closed, &line), kRunFileNotOpen);
    EXPECT_EQ(TextWriteLn(closed, "y"), kRunFileNotOpen);
    EXPECT_EQ(TextFlush(closed), kRunFileNotOpen);
    EXPECT_EQ(TextClose(closed), kRunFileNotOpen);
    // A closed file counts as at its end, so a loop that reads until TextEof stops.
    EXPECT_TRUE(TextEof(closed));
    EXPECT_EQ(TextClose(in), kDosOk);
    EXPECT_EQ(TextClose(out), kDosOk);
    // The first close has already ended the file's use, so a second one is an error.
    EXPECT_EQ(TextClose(out), kRunFileNotOpen);
}

// The door deletes the file it made, and nothing that was put in its place
// while the door was using it.
TEST_F(TextFiles, DeleteRemovesOnlyTheFileTheDoorMade) {
    dir.Write("Victim", "precious");
    TextFile f;
    ASSERT_EQ(TextCreate(f, "C:\\BBS\\STDOUT.2"), kDosOk);
    ASSERT_EQ(TextClose(f), kDosOk);
    EXPECT_EQ(DosDelete("C:\\BBS\\STDOUT.2"), kDosOk);
    EXPECT_FALSE(std::filesystem::exists(dir / "Bbs/STDOUT.2"));

    ASSERT_EQ(TextCreate(f, "C:\\BBS\\STDOUT.2"), kDosOk);
    ASSERT_EQ(TextClose(f), kDosOk);
    // The path stays the same but now names a link, so DosDelete has to look at what is there.
    // Both the link and its target must survive.
    std::filesystem::remove(dir / "Bbs/STDOUT.2");
    ASSERT_EQ(symlink((dir / "Victim").c_str(), (dir / "Bbs/STDOUT.2").c_str()), 0);
    EXPECT_EQ(DosDelete("C:\\BBS\\STDOUT.2"), kDosAccessDenied);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Bbs/STDOUT.2"));
    EXPECT_EQ(dir.Read("Victim"), "precious");
}

// A file size limit stands in for a full disk: writes past it fail as they
// do on a full disk, without filling one.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit is kept, because a process without privileges
    // could not raise it again in the destructor. A write past the limit also sends SIGXFSZ, which
    // ends the process by default, so the tests need it ignored or handled.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST_F(TextFiles, FullDiskShowsAtFlushOrClose) {
    TextFile f;
    ASSERT_EQ(TextCreate(f, "C:\\BBS\\FULL.TXT"), kDosOk);
    {
        FileSizeLimit full(0);
        // Six bytes with the line end, well under a block, so no host write is tried yet.
        ASSERT_EQ(TextWriteLn(f, "lost"), kDosOk);  // still in the buffer
        EXPECT_EQ(TextClose(f), kRunDiskWrite);
        // The descriptor is given up even though the last write failed, so the same TextFile can
        // be created again below.
        EXPECT_EQ(f.fd, -1);
    }
    ASSERT_EQ(TextCreate(f, "C:\\BBS\\FULL.TXT"), kDosOk);
    {
        FileSizeLimit full(0);
        EXPECT_EQ(TextWrite(f, std::string(200, 'z')), kRunDiskWrite);  // a full block
        // The limit is still zero, so this succeeds only if no text is left to write: the failed
        // block is not tried again at close.
        EXPECT_EQ(TextClose(f), kDosOk);
    }
}

// The name a created text file gets may already be taken by something that
// is not the door's: a link planted in a shared directory, a FIFO, a file
// with a second name. None of them is followed, emptied or removed.
TEST_F(TextFiles, CreateReplacesOnlyAPlainFileOfItsOwn) {
    dir.Write("Victim", "precious");
    // Each case plants something under the name and gives the code TextCreate must return for it.
    struct Case {
        const char* name;
        void (*plant)(const TempDir&);
        int rc;
    } cases[] = {
        {"stale plain file", [](const TempDir& d) { d.Write("Bbs/stdout.1", "old text"); }, kDosOk},
        {"link to a file", [](const TempDir& d) { symlink((d / "Victim").c_str(), (d / "Bbs/stdout.1").c_str()); },
         kDosAccessDenied},
        {"dangling link",
         [](const TempDir& d) { symlink((d / "Bbs/Made").c_str(), (d / "Bbs/stdout.1").c_str()); },
         kDosAccessDenied},
        {"link to a directory", [](const TempDir& d) { symlink(d.Path().c_str(), (d / "Bbs/stdout.1").c_str()); },
         kDosAccessDenied},
        {"second name of a file", [](const TempDir& d) { link((d / "Victim").c_str(), (d / "Bbs/stdout.1").c_str()); },
         kDosAccessDenied},
        {"fifo", [](const TempDir& d) { mkfifo((d / "Bbs/stdout.1").c_str(), 0666); }, kDosAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not its target, so the victim outlives the cases that point at
        // it. On the first pass there is nothing to remove.
        std::filesystem::remove(dir / "Bbs/stdout.1");
        c.plant(dir);
        struct stat before {};
        // lstat describes the link and not its target, so the inode compared later belongs to the
        // planted entry.
        lstat((dir / "Bbs/stdout.1").c_str(), &before);
        TextFile f;
        ASSERT_EQ(TextCreate(f, "C:\\BBS\\STDOUT.1"), c.rc);
        if (c.rc == kDosOk) {
            ASSERT_EQ(TextWriteLn(f, "new"), kDosOk);
            ASSERT_EQ(TextClose(f), kDosOk);
            EXPECT_EQ(dir.Read("Bbs/stdout.1"), "new\r\n");
        } else {
            EXPECT_EQ(f.fd, -1);
            struct stat after {};
            ASSERT_EQ(lstat((dir / "Bbs/stdout.1").c_str(), &after), 0);  // left where it was
            // The same inode means the entry was not deleted and made anew under its old name.
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(dir.Read("Victim"), "precious");
        // This file would appear if TextCreate had followed the dangling link and created its
        // target.
        EXPECT_FALSE(std::filesystem::exists(dir / "Bbs/Made"));
    }
}

}  // namespace
