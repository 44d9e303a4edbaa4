// What an open finds under a name: what the door reads must be a plain file
// (anything else would never end, or hold the open), a create never makes a
// file through a symbolic link, and a file of the run's own takes a name no
// other has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos_test_dir.h"
#include "platform/host/files.h"
#include "platform/host/handles.h"

namespace {

using dostest::ScopedEnv;
using dostest::TempDir;
using namespace platform;
namespace fs = std::filesystem;

class DosOpens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        dir.MakeDir("Bbs");
        dir.MakeDir("Outside");
        setenv("DRIVE_C", dir.Path().c_str(), 1);
    }
    TempDir dir;
    ScopedEnv drive{"DRIVE_C", nullptr};
};

// Each open the door reads through, on C:\BBS\FILE.DAT; the code it answers.
struct ReadingOpen {
    const char* what;
    std::function<int()> open;
};

std::vector<ReadingOpen> ReadingOpens() {
    constexpr const char* kName = "C:\\BBS\\FILE.DAT";
    return {
        {"text read", [] { TextFile f; int rc = TextOpenRead(f, kName); if (rc == kDosOk) TextClose(f); return rc; }},
        {"text append", [] { TextFile f; int rc = TextAppend(f, kName); if (rc == kDosOk) TextClose(f); return rc; }},
        {"handle", [] { DosHandle h = kNoHandle; int rc = DosOpen(kName, kFileModeDenyNone, &h); if (rc == kDosOk) DosClose(h); return rc; }},
        {"record", [] { RecordFile f; int rc = RecordOpen(f, kName, 32); if (rc == kDosOk) RecordClose(f); return rc; }},
        {"record or new", [] { RecordFile f; int rc = RecordOpenOrCreate(f, kName, 32); if (rc == kDosOk) RecordClose(f); return rc; }},
    };
}

TEST_F(DosOpens, WhatTheDoorReadsMustBeAPlainFile) {
    dir.Write("Outside/plain", "text\r\n");
    struct Plant {
        const char* what;
        std::function<void(const std::string&)> make;
        int rc;
    };
    const std::string plain = dir / "Outside/plain";
    const Plant plants[] = {
        {"a link to /dev/zero", [](const std::string& at) { symlink("/dev/zero", at.c_str()); }, kDosAccessDenied},
        {"a device", [](const std::string& at) { symlink("/dev/null", at.c_str()); }, kDosAccessDenied},
        // Without a writer, an open that waits would never return.
        {"a FIFO", [](const std::string& at) { mkfifo(at.c_str(), 0644); }, kDosAccessDenied},
        {"a link to a plain file", [&](const std::string& at) { symlink(plain.c_str(), at.c_str()); }, kDosOk},
    };
    for (const Plant& p : plants) {
        for (const ReadingOpen& o : ReadingOpens()) {
            SCOPED_TRACE(std::string(p.what) + ", " + o.what);
            fs::remove(dir / "Bbs/FILE.DAT");
            p.make(dir / "Bbs/FILE.DAT");
            EXPECT_EQ(o.open(), p.rc);
        }
    }
    EXPECT_EQ(dir.Read("Outside/plain"), "text\r\n");
}

// Each create, on C:\BBS\FILE.DAT; true when it went through an existing
// link to a plain file (a text file the door makes refuses any link).
struct CreatingOpen {
    const char* what;
    std::function<int()> create;
    bool usesALinkToAFile;
};

std::vector<CreatingOpen> CreatingOpens() {
    constexpr const char* kName = "C:\\BBS\\FILE.DAT";
    const uint8_t record[4] = {'n', 'e', 'w', '!'};
    return {
        {"record or new", [=] { RecordFile f; int rc = RecordOpenOrCreate(f, kName, 4); if (rc == kDosOk) { rc = RecordWrite(f, record); RecordClose(f); } return rc; }, true},
        {"record create", [=] { RecordFile f; int rc = RecordCreate(f, kName, 4); if (rc == kDosOk) { rc = RecordWrite(f, record); RecordClose(f); } return rc; }, true},
        {"handle create", [=] { DosHandle h = kNoHandle; int rc = DosCreate(kName, &h); std::size_t n = 0; if (rc == kDosOk) { rc = DosWrite(h, record, 4, &n); DosClose(h); } return rc; }, true},
        {"text create", [] { TextFile f; int rc = TextCreate(f, kName); if (rc == kDosOk) { rc = TextWrite(f, "new!"); TextClose(f); } return rc; }, false},
    };
}

TEST_F(DosOpens, ACreateNeverMakesAFileThroughALink) {
    for (const CreatingOpen& c : CreatingOpens()) {
        SCOPED_TRACE(c.what);
        // A dangling link: its target, outside the board, must not appear.
        fs::remove(dir / "Bbs/FILE.DAT");
        fs::create_symlink(dir / "Outside/Made", dir / "Bbs/FILE.DAT");
        EXPECT_EQ(c.create(), kDosAccessDenied);
        EXPECT_FALSE(fs::exists(dir / "Outside/Made"));
        EXPECT_TRUE(fs::is_symlink(dir / "Bbs/FILE.DAT"));

        // A link to a plain file is the file, as always.
        dir.Write("Outside/Kept", "old!");
        fs::remove(dir / "Bbs/FILE.DAT");
        fs::create_symlink(dir / "Outside/Kept", dir / "Bbs/FILE.DAT");
        EXPECT_EQ(c.create(), c.usesALinkToAFile ? kDosOk : kDosAccessDenied);
        EXPECT_EQ(dir.Read("Outside/Kept"), c.usesALinkToAFile ? "new!" : "old!");
        EXPECT_TRUE(fs::is_symlink(dir / "Bbs/FILE.DAT"));

        // No name at all: made as written.
        fs::remove(dir / "Bbs/FILE.DAT");
        EXPECT_EQ(c.create(), kDosOk);
        EXPECT_EQ(dir.Read("Bbs/FILE.DAT"), "new!");
    }
}

TEST_F(DosOpens, AFileOfTheRunsOwnTakesANameNoOtherHas) {
    const std::string pid = std::to_string(getpid());
    // What others left under the first names: a file, a link.
    dir.Write("Bbs/stdout.1." + pid, "another run's");
    fs::create_symlink(dir / "Outside/Made", dir / ("Bbs/stdout.1." + pid + "-2"));
    TextFile a, b;
    std::string first, second;
    ASSERT_EQ(TextCreateUnique(a, "C:\\BBS\\stdout.1", &first), kDosOk);
    ASSERT_EQ(TextCreateUnique(b, "C:\\BBS\\stdout.1", &second), kDosOk);
    EXPECT_EQ(first, "C:\\BBS\\stdout.1." + pid + "-3");
    EXPECT_EQ(second, "C:\\BBS\\stdout.1." + pid + "-4");
    ASSERT_EQ(TextWriteLn(a, "mine"), kDosOk);
    ASSERT_EQ(TextClose(a), kDosOk);
    ASSERT_EQ(TextClose(b), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/stdout.1." + pid + "-3"), "mine\r\n");
    EXPECT_EQ(DosDelete(first), kDosOk);
    EXPECT_EQ(DosDelete(second), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/stdout.1." + pid), "another run's");
    EXPECT_FALSE(fs::exists(dir / "Outside/Made"));

    // In the current directory when the stem names none; its directory
    // must exist.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir / "Bbs");
    TextFile here;
    std::string name;
    EXPECT_EQ(TextCreateUnique(here, "stdout.2", &name), kDosOk);
    EXPECT_EQ(name, "stdout.2." + pid);
    EXPECT_EQ(TextClose(here), kDosOk);
    EXPECT_EQ(DosDelete(name), kDosOk);
    fs::current_path(cwd);
    EXPECT_EQ(TextCreateUnique(here, "C:\\NONE\\stdout.1", &name), kDosPathNotFound);
}

}  // namespace
