/*
 * Checks how a DOS name, with its drive letter, backslashes and free use of case, is turned into
 * the path of a real entry on a host that tells case apart, and which DOS error comes back when a
 * part is missing. The tests build a small mixed-case tree and point a DRIVE_ variable at it, or
 * leave the variable unset to start at the host's root. A table covers single lookups. The tests
 * after it cover what a table cannot: directories that move between lookups, several drives, and
 * the open, create, exists and delete calls, which must agree with the mapping.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/strings.h"
#include "dos_test_dir.h"
#include "platform/host/files.h"
#include "support/case_name.h"

namespace {

using dostest::ScopedCwd;
using dostest::ScopedEnv;
using dostest::TempDir;
using namespace platform;

// A BBS tree in mixed case, as a sysop copies it from a DOS machine:
//   Bbs/Config.1  Bbs/TEXT/news.ans  Bbs/Exact.txt  Bbs/EXACT.TXT
class DosNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        dir.MakeDir("Bbs/TEXT");
        dir.Write("Bbs/Config.1", "cfg");
        dir.Write("Bbs/TEXT/news.ans", "news");
        // These two names differ only in case, so the tree needs a file system that keeps them
        // apart.
        dir.Write("Bbs/Exact.txt", "mixed");
        dir.Write("Bbs/EXACT.TXT", "upper");
    }
    // An empty name gives the tree itself, without the slash that joining would add.
    std::string Host(const std::string& rel) const { return rel.empty() ? dir.Path() : dir / rel; }

    TempDir dir;
};

struct NameCase {
    const char* dosName;
    int rc;
    const char* host;  // relative to the fixture; only when rc is 0
};

// Takes the fixture along with the parameter, so each row gets a tree of its own.
class DosNameTable : public DosNames, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DosNameTable, MapsToTheEntryOrTheDosError) {
    const NameCase& c = GetParam();
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    // Names without a leading separator, such as BBS\TEXT\NEWS.ANS, start at the current
    // directory, so that has to be the tree as well.
    ScopedCwd cwd(dir.Path());
    // A value no row expects, so a success that does not set the path is noticed.
    std::string path = "unchanged";
    EXPECT_EQ(MapDosName(c.dosName, &path), c.rc) << c.dosName;
    if (c.rc == kDosOk) {
        EXPECT_EQ(path, Host(c.host)) << c.dosName;
    }
}

// Rows that succeed show that either slash, or a run of them, separates parts, and that ".." stays
// in the result as written. Rows that fail show the rule for the two errors: only a missing last
// part is a file error, while a missing part before it, or a file standing where a directory
// should be, is a path error. CONFIG.10 guards against a match on the first letters alone.
INSTANTIATE_TEST_SUITE_P(
    Tree, DosNameTable,
    ::testing::Values(
        NameCase{"C:\\BBS\\CONFIG.1", kDosOk, "Bbs/Config.1"},
        NameCase{"c:/bbs/config.1", kDosOk, "Bbs/Config.1"},
        NameCase{"C:\\\\BBS\\\\CONFIG.1", kDosOk, "Bbs/Config.1"},
        NameCase{"C:\\BBS/\\/TEXT\\News.Ans", kDosOk, "Bbs/TEXT/news.ans"},
        NameCase{"C:\\BBS\\TEXT\\", kDosOk, "Bbs/TEXT"},
        NameCase{"C:BBS\\CONFIG.1", kDosOk, "Bbs/Config.1"},
        NameCase{"BBS\\TEXT\\NEWS.ANS", kDosOk, "Bbs/TEXT/news.ans"},
        NameCase{"bbs\\..\\BBS\\config.1", kDosOk, "Bbs/../Bbs/Config.1"},
        // The exact spelling wins over a match in another case.
        NameCase{"C:\\BBS\\Exact.txt", kDosOk, "Bbs/Exact.txt"},
        NameCase{"C:\\BBS\\EXACT.TXT", kDosOk, "Bbs/EXACT.TXT"},
        NameCase{"C:\\BBS\\NOPE\\X.TXT", kDosPathNotFound, ""},
        NameCase{"C:\\NOPE\\BBS\\CONFIG.1", kDosPathNotFound, ""},
        NameCase{"C:\\BBS\\CONFIG.1\\X", kDosPathNotFound, ""},
        NameCase{"C:\\BBS\\config.1\\X", kDosPathNotFound, ""},  // found by its case, still a file
        NameCase{"C:\\BBS\\NOPE.TXT", kDosFileNotFound, ""},
        NameCase{"C:\\BBS\\CONFIG.10", kDosFileNotFound, ""},
        NameCase{"", kDosFileNotFound, ""}),
    [](const auto& testCase) { return support::SpelledName(testCase.param.dosName); });

TEST_F(DosNames, CaseFoldedChoiceDoesNotDependOnDirectoryOrder) {
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    std::string first, again;
    // Written like neither entry, so both match by case alone; EXACT.TXT, first in byte order,
    // must be the one taken.
    ASSERT_EQ(MapDosName("C:\\BBS\\exact.TXT", &first), kDosOk);
    EXPECT_EQ(first, Host("Bbs/EXACT.TXT"));
    // A third match may change the order in which the host lists the directory, yet the answer
    // must stay the same.
    dir.Write("Bbs/eXact.txt", "third");
    ASSERT_EQ(MapDosName("C:\\BBS\\exact.TXT", &again), kDosOk);
    EXPECT_EQ(again, Host("Bbs/EXACT.TXT"));
}

// Directories are resolved once a run; one that goes away or is put back
// under another case afterwards is found where it is now, and a file's
// lookup after the directory's still starts with the name as written.
TEST_F(DosNames, ARememberedDirectoryThatMovedIsLookedUpAgain) {
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    std::string path;
    ASSERT_EQ(MapDosName("C:\\BBS\\TEXT\\NEWS.ANS", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/TEXT/news.ans"));
    // The new name does not match TEXT in any case, so the remembered directory is gone and a
    // fresh search finds nothing.
    std::filesystem::rename(dir / "Bbs/TEXT", dir / "Bbs/old-text");
    EXPECT_EQ(MapDosName("C:\\BBS\\TEXT\\NEWS.ANS", &path), kDosPathNotFound);
    dir.MakeDir("Bbs/text");
    dir.Write("Bbs/text/NEWS.ANS", "again");
    ASSERT_EQ(MapDosName("C:\\BBS\\TEXT\\NEWS.ANS", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/text/NEWS.ANS"));
    dir.Write("Bbs/text/news.ans", "exact");
    // Both NEWS.ANS and news.ans are there now. The directory is found only by its case, but the
    // file name must still be tried as written first.
    ASSERT_EQ(MapDosName("C:\\BBS\\TEXT\\news.ans", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/text/news.ans"));
    EXPECT_TRUE(DosFileExists("C:\\BBS\\TEXT\\News.Ans"));
    std::filesystem::remove_all(dir / "Bbs/text");
    EXPECT_FALSE(DosFileExists("C:\\BBS\\TEXT\\News.Ans"));
    TextFile f;
    // The directory itself is gone, so the open gives the path error, not the file error.
    EXPECT_EQ(TextOpenRead(f, "C:\\BBS\\TEXT\\News.Ans"), kDosPathNotFound);
}

TEST_F(DosNames, DriveWithoutVariableStartsAtRoot) {
    ScopedEnv drive("DRIVE_Q", nullptr);
    std::string path;
    // The whole host path is put in upper case, so each directory from the root down has to be
    // found by its case.
    ASSERT_EQ(MapDosName("Q:" + dostest::AsDosName(dir.Path()) + "\\BBS\\CONFIG.1", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/Config.1"));
    ASSERT_EQ(MapDosName(dostest::AsDosName(dir.Path()) + "\\BBS\\TEXT\\NEWS.ANS", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/TEXT/news.ans"));
}

TEST_F(DosNames, EachDriveHasItsOwnVariable) {
    dir.MakeDir("d-drive/Doors");
    dir.Write("d-drive/Doors/Bull.Bat", "x");
    ScopedEnv c("DRIVE_C", dir.Path().c_str());
    ScopedEnv d("DRIVE_D", (dir / "d-drive").c_str());
    std::string path;
    ASSERT_EQ(MapDosName("d:\\doors\\bull.bat", &path), kDosOk);
    EXPECT_EQ(path, Host("d-drive/Doors/Bull.Bat"));
    // Doors lies under d-drive only; drive C starts one level higher and must not see it.
    EXPECT_EQ(MapDosName("C:\\DOORS\\BULL.BAT", &path), kDosPathNotFound);
}

TEST_F(DosNames, DriveVariableNamingNoDirectory) {
    ScopedEnv drive("DRIVE_C", (dir / "gone").c_str());
    std::string path;
    // The missing start directory counts as a missing path, even though the variable is set.
    EXPECT_EQ(MapDosName("C:\\BBS\\CONFIG.1", &path), kDosPathNotFound);
}

TEST_F(DosNames, CreateTakesTheNewNameAsWritten) {
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    std::string path;
    // The directory is matched by case, bbs to Bbs, while the new last part keeps its own
    // spelling.
    ASSERT_EQ(MapDosNameForCreate("c:\\bbs\\PelzoLog.Dat", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/PelzoLog.Dat"));
    // Here an entry matches, so its spelling is used; taking the name as written would put a
    // second file, CONFIG.1, beside Config.1.
    ASSERT_EQ(MapDosNameForCreate("C:\\BBS\\CONFIG.1", &path), kDosOk);
    EXPECT_EQ(path, Host("Bbs/Config.1"));
    // A missing directory is an error; mapping a name for create does not make one.
    EXPECT_EQ(MapDosNameForCreate("C:\\BBS\\NEW\\PelzoLog.Dat", &path), kDosPathNotFound);
}

TEST_F(DosNames, ExistsAndDeleteFollowTheSameRules) {
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    EXPECT_TRUE(DosFileExists("C:\\BBS\\CONFIG.1"));
    EXPECT_TRUE(FileExists("c:\\bbs\\text\\NEWS.ANS"));
    EXPECT_FALSE(FileExists("C:\\BBS\\TEXT"));  // a directory is not a file
    EXPECT_FALSE(FileExists("c:\\bbs\\text"));  // nor when found by its case
    EXPECT_FALSE(FileExists("C:\\BBS\\NONE"));
    ASSERT_EQ(symlink((dir / "Bbs/Gone").c_str(), (dir / "Bbs/Dangling").c_str()), 0);
    EXPECT_FALSE(FileExists("C:\\BBS\\DANGLING"));  // a link to nothing names no file

    EXPECT_EQ(DosDelete("c:\\bbs\\config.1"), kDosOk);
    EXPECT_FALSE(DosFileExists("C:\\BBS\\CONFIG.1"));
    EXPECT_EQ(DosDelete("C:\\BBS\\CONFIG.1"), kDosFileNotFound);
    EXPECT_EQ(DosDelete("C:\\NONE\\CONFIG.1"), kDosPathNotFound);
    // Delete is for files; a directory is refused and not reported as missing.
    EXPECT_EQ(DosDelete("C:\\BBS\\TEXT"), kDosAccessDenied);
}

// The read-only attribute is the write bits all clear; it holds for root too.
TEST_F(DosNames, ReadOnlyFileRefusesEveryWrite) {
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    dir.ReadOnly("Bbs/Config.1");
    RecordFile rec;
    EXPECT_EQ(RecordOpen(rec, "C:\\BBS\\CONFIG.1", 1), kDosAccessDenied);
    // Create would cut the file to nothing, so the refusal has to come before that; the check of
    // the bytes below shows that it did.
    EXPECT_EQ(RecordCreate(rec, "C:\\BBS\\CONFIG.1", 1), kDosAccessDenied);
    TextFile text;
    EXPECT_EQ(TextCreate(text, "C:\\BBS\\CONFIG.1"), kDosAccessDenied);
    EXPECT_EQ(TextAppend(text, "C:\\BBS\\CONFIG.1"), kDosAccessDenied);
    EXPECT_EQ(DosDelete("C:\\BBS\\CONFIG.1"), kDosAccessDenied);
    EXPECT_EQ(dir.Read("Bbs/Config.1"), "cfg");

    // Reading it is fine.
    ASSERT_EQ(TextOpenRead(text, "C:\\BBS\\CONFIG.1"), kDosOk);
    EXPECT_EQ(TextClose(text), kDosOk);
    SetFileMode(0x40);  // read only, deny none
    // With records of 3 bytes the content "cfg" is exactly one record, so the read below succeeds.
    EXPECT_EQ(RecordOpen(rec, "C:\\BBS\\CONFIG.1", 3), kDosOk);
    // Put back at once, since the mode is shared by the whole process and this fixture has no
    // TearDown to reset it.
    SetFileMode(kFileModeCompat);
    uint8_t bytes[3];
    EXPECT_EQ(RecordRead(rec, bytes), kDosOk);
    // The open succeeded for reading only, so the refusal comes at the write.
    EXPECT_EQ(RecordWrite(rec, bytes), kDosAccessDenied);
    EXPECT_EQ(RecordClose(rec), kDosOk);
}

TEST_F(DosNames, DirectoryCannotBeOpenedAsFile) {
    ScopedEnv drive("DRIVE_C", dir.Path().c_str());
    RecordFile rec;
    EXPECT_EQ(RecordOpen(rec, "C:\\BBS\\TEXT", 1), kDosAccessDenied);
    // The closing backslash does not change the answer: the name still leads to the directory.
    EXPECT_EQ(RecordCreate(rec, "C:\\BBS\\TEXT\\", 1), kDosAccessDenied);
    TextFile text;
    EXPECT_EQ(TextOpenRead(text, "C:\\BBS"), kDosAccessDenied);
    // Refused opens must leave no descriptor behind, or the object would pass for an open file.
    EXPECT_EQ(rec.fd, -1);
    EXPECT_EQ(text.fd, -1);
}

}  // namespace
