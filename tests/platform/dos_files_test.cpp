/*
 * Runs the record-file calls on real files in a scratch tree and checks the code each returns, the
 * record position it leaves and the bytes that end up on disk. The fixture owns the tree and the
 * DRIVE_C variable, and a test that uses a C: name calls UseDrive first, so that the name leads
 * into the tree. The open mode is state of the whole process, not of one file, so it is put back
 * after each test. Two tests fork, one to shed root's rights and one to make writers compete;
 * their children report only through the exit status, which the parent collects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos_test_dir.h"
#include "platform/host/files.h"

namespace {

using dostest::ScopedEnv;
using dostest::TempDir;
using namespace platform;

class RecordFiles : public ::testing::Test {
protected:
    // With no scratch directory the path is empty and "Bbs" would be made at the host's root, so
    // the check must come before MakeDir.
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        dir.MakeDir("Bbs");
    }
    // A mode left at deny-none would carry over into the next test in the same process.
    void TearDown() override { SetFileMode(kFileModeCompat); }

    TempDir dir;
    // Unsets DRIVE_C for the start of each test and restores the outer value at the end, which
    // also undoes the plain setenv in UseDrive.
    ScopedEnv drive{"DRIVE_C", nullptr};
    void UseDrive() { setenv("DRIVE_C", dir.Path().c_str(), 1); }
};

// One byte repeated over the whole record, so a shifted or half-written record shows in a plain
// comparison.
std::vector<uint8_t> Record(char fill, std::size_t size) { return std::vector<uint8_t>(size, static_cast<uint8_t>(fill)); }

TEST_F(RecordFiles, WriteSeekReadAndEnd) {
    UseDrive();
    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "C:\\BBS\\PELZOLOG.DAT", 32), kDosOk);
    for (char c : {'a', 'b', 'c'}) ASSERT_EQ(RecordWrite(f, Record(c, 32).data()), kDosOk);
    uint64_t count = 0;
    ASSERT_EQ(RecordCount(f, &count), kDosOk);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(RecordEof(f));

    // Seeks count records, not bytes: 1 is byte 32, the start of the 'b' record.
    ASSERT_EQ(RecordSeek(f, 1), kDosOk);
    EXPECT_FALSE(RecordEof(f));
    std::vector<uint8_t> got(32);
    ASSERT_EQ(RecordRead(f, got.data()), kDosOk);
    EXPECT_EQ(got, Record('b', 32));
    EXPECT_EQ(f.position, 2u);

    // Overwrite in place, then read on to the end.
    ASSERT_EQ(RecordSeek(f, 0), kDosOk);
    // The write moves the position from 0 to 1, so the two reads that follow fetch 'b' and then
    // 'c', with no seek between.
    ASSERT_EQ(RecordWrite(f, Record('z', 32).data()), kDosOk);
    ASSERT_EQ(RecordRead(f, got.data()), kDosOk);
    ASSERT_EQ(RecordRead(f, got.data()), kDosOk);
    EXPECT_EQ(got, Record('c', 32));
    EXPECT_EQ(RecordRead(f, got.data()), kRunReadPastEof);
    EXPECT_EQ(RecordClose(f), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/PELZOLOG.DAT"), std::string(32, 'z') + std::string(32, 'b') + std::string(32, 'c'));

    // Reopened: the records are there; create cuts the file to nothing.
    ASSERT_EQ(RecordOpen(f, "c:\\bbs\\pelzolog.dat", 32), kDosOk);
    ASSERT_EQ(RecordRead(f, got.data()), kDosOk);
    EXPECT_EQ(got, Record('z', 32));
    ASSERT_EQ(RecordClose(f), kDosOk);
    ASSERT_EQ(RecordCreate(f, "C:\\BBS\\PELZOLOG.DAT", 32), kDosOk);
    ASSERT_EQ(RecordCount(f, &count), kDosOk);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(RecordEof(f));
    EXPECT_EQ(RecordClose(f), kDosOk);
}

// A file whose length is not a whole number of records: the partial record
// counts and is not yet the end, but reading it is reading past the end; a
// scan by blocks ends before it, and a write there covers it.
TEST_F(RecordFiles, PartialRecordIsReadPastEnd) {
    UseDrive();
    // 37 bytes in records of 32: one whole record and 5 bytes over, which makes the count 2.
    dir.Write("Bbs/Short.Dat", std::string(32, 'a') + std::string(5, 'b'));
    RecordFile f;
    ASSERT_EQ(RecordOpen(f, "C:\\BBS\\SHORT.DAT", 32), kDosOk);
    uint64_t count = 0;
    ASSERT_EQ(RecordCount(f, &count), kDosOk);
    EXPECT_EQ(count, 2u);
    std::vector<uint8_t> got(32);
    ASSERT_EQ(RecordRead(f, got.data()), kDosOk);
    EXPECT_FALSE(RecordEof(f));
    EXPECT_EQ(RecordRead(f, got.data()), kRunReadPastEof);

    std::vector<uint8_t> block(4 * 32);
    // Starts at a value no call here should give, so a block read that left it unset would fail
    // the check.
    uint32_t whole = 9;
    ASSERT_EQ(RecordSeek(f, 0), kDosOk);
    ASSERT_EQ(RecordReadBlock(f, block.data(), 4, &whole), kDosOk);
    EXPECT_EQ(whole, 1u);
    EXPECT_EQ(f.position, 1u);
    // At the partial record a block read succeeds with 0 records and stays put; a scan must stop
    // on the zero count, not wait for an error.
    ASSERT_EQ(RecordReadBlock(f, block.data(), 4, &whole), kDosOk);
    EXPECT_EQ(whole, 0u);
    EXPECT_EQ(f.position, 1u);
    // The position is still 1, so this covers bytes 32 to 63 and the file grows from 37 to 64
    // bytes.
    ASSERT_EQ(RecordWrite(f, Record('c', 32).data()), kDosOk);
    EXPECT_EQ(RecordClose(f), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/Short.Dat"), std::string(32, 'a') + std::string(32, 'c'));
}

TEST_F(RecordFiles, OpenErrors) {
    UseDrive();
    RecordFile f;
    // A missing last part is a file error, a missing directory before it a path error. A failed
    // open leaves the descriptor at -1.
    EXPECT_EQ(RecordOpen(f, "C:\\BBS\\NONE.DAT", 32), kDosFileNotFound);
    EXPECT_EQ(RecordOpen(f, "C:\\NONE\\X.DAT", 32), kDosPathNotFound);
    EXPECT_EQ(RecordCreate(f, "C:\\NONE\\X.DAT", 32), kDosPathNotFound);
    EXPECT_EQ(f.fd, -1);
}

TEST_F(RecordFiles, EveryOperationOnAClosedFileIs103) {
    RecordFile f;
    uint8_t rec[128] = {};
    uint64_t count = 0;
    // The lambdas hold f by reference, so the same list runs on a file never opened and again on
    // one that was closed.
    const std::vector<std::pair<const char*, std::function<int()>>> ops = {
        {"read", [&] { return RecordRead(f, rec); }},
        {"write", [&] { return RecordWrite(f, rec); }},
        {"seek", [&] { return RecordSeek(f, 0); }},
        {"count", [&] { return RecordCount(f, &count); }},
        {"lock", [&] { return RecordLock(f); }},
        {"close", [&] { return RecordClose(f); }},
    };
    for (const auto& [name, op] : ops) EXPECT_EQ(op(), kRunFileNotOpen) << name;
    // The end test has no way to return an error; on a closed file it answers true, so a loop that
    // reads until the end stops.
    EXPECT_TRUE(RecordEof(f));

    // Closing twice is the same fault.
    UseDrive();
    ASSERT_EQ(RecordCreate(f, "C:\\BBS\\X.DAT", 4), kDosOk);
    ASSERT_EQ(RecordClose(f), kDosOk);
    for (const auto& [name, op] : ops) EXPECT_EQ(op(), kRunFileNotOpen) << name << " after close";
}

TEST_F(RecordFiles, FullDiskIsWriteError101) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    RecordFile f;
    // A name without a drive letter starts at the host's root, so this is /dev/full, where opening
    // works and each write fails for lack of space.
    ASSERT_EQ(RecordCreate(f, "\\DEV\\FULL", 16), kDosOk);
    EXPECT_EQ(RecordWrite(f, Record('x', 16).data()), kRunDiskWrite);
    // A failed write must not move on, or the next record would land one place too far.
    EXPECT_EQ(f.position, 0u);
    EXPECT_EQ(RecordClose(f), kDosOk);
}

// A door that may write the BBS's record but not make files in the BBS's
// directory still writes it back, over the old one in place.
TEST_F(RecordFiles, ReplaceWritesInPlaceWhereNoFileCanBeMadeBeside) {
    dir.Write("Bbs/SXDOOR.1", std::string(1453, 'o'));
    const std::string path = dir / "Bbs/SXDOOR.1";
    // Rights once given up cannot be taken back, so only a child gives them up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root makes files anywhere: as root the child becomes nobody, who
        // owns the record but not the directory.
        if (getuid() == 0) {
            // The order matters: chown needs root, and the group must change while the process may
            // still do so, before setuid. The scratch directory is made with mode 0700, so it is
            // opened to 0755 or nobody could not reach the record at all.
            if (chown(path.c_str(), 65534, 65534) != 0 || chmod((dir / "Bbs").c_str(), 0755) != 0 ||
                chmod(dir.Path().c_str(), 0755) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(90);
        } else if (chmod((dir / "Bbs").c_str(), 0555) != 0) {
            // 90 marks a failed setup, so the parent's message tells it from a code of
            // FileReplace.
            _exit(90);
        }
        const std::string fresh(1453, 'n');
        const char* step = nullptr;
        const int rc = FileReplace(path, reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size(), &step);
        // Leaves without running destructors; otherwise the child's copy of the fixture would
        // remove the tree the parent still reads.
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Gives the owner back the write bit, without which the record could not be removed with the
    // tree.
    chmod((dir / "Bbs").c_str(), 0755);
    EXPECT_EQ(WEXITSTATUS(status), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/SXDOOR.1"), std::string(1453, 'n'));
}

TEST_F(RecordFiles, OpenModeIsKeptForCallers) {
    EXPECT_EQ(FileMode(), kFileModeCompat);
    SetFileMode(kFileModeDenyNone);
    EXPECT_EQ(FileMode(), kFileModeDenyNone);
    // Deny-none still opens for reading and writing.
    UseDrive();
    dir.Write("Bbs/Node.Dat", "abcd");
    RecordFile f;
    ASSERT_EQ(RecordOpen(f, "C:\\BBS\\NODE.DAT", 4), kDosOk);
    ASSERT_EQ(RecordWrite(f, Record('w', 4).data()), kDosOk);
    EXPECT_EQ(RecordClose(f), kDosOk);
    EXPECT_EQ(dir.Read("Bbs/Node.Dat"), "wwww");
}

// Several processes append records at once, each holding the lock from its
// count to its close: none may be lost or torn.
TEST_F(RecordFiles, LockKeepsConcurrentAppendsApart) {
    UseDrive();
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    constexpr uint32_t kSize = 32;
    RecordFile f;
    ASSERT_EQ(RecordCreate(f, "C:\\BBS\\SHARED.DAT", kSize), kDosOk);
    // Made empty before the forks, so the children only open it and none cuts off what another has
    // written.
    ASSERT_EQ(RecordClose(f), kDosOk);

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int round = 0; round < kRounds; ++round) {
                RecordFile g;
                uint64_t n = 0;
                // The codes are or-ed together, so one failure in any round still shows in the
                // exit status.
                bad |= RecordOpen(g, "C:\\BBS\\SHARED.DAT", kSize);
                // The lock must come before the count. If two writers both counted 5, both would
                // write record 5 and one of the two would be lost.
                bad |= RecordLock(g);
                bad |= RecordCount(g, &n);
                usleep(200);  // widen the window between count and write
                bad |= RecordSeek(g, n);
                bad |= RecordWrite(g, Record(static_cast<char>('A' + w), kSize).data());
                bad |= RecordClose(g);
            }
            _exit(bad ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string data = dir.Read("Bbs/SHARED.DAT");
    // 32 * 4 * 40 = 5120 bytes; two appends to the same place would leave the file shorter.
    ASSERT_EQ(data.size(), kSize * kWriters * kRounds);
    std::vector<int> perWriter(kWriters);
    for (std::size_t r = 0; r < data.size(); r += kSize) {
        std::string rec = data.substr(r, kSize);
        ASSERT_EQ(rec, std::string(kSize, rec[0])) << "torn record at " << r / kSize;
        // The letter gives the writer back: 'C' - 'A' is 2. The check above has shown that the
        // whole record is that letter.
        ++perWriter[static_cast<std::size_t>(rec[0] - 'A')];
    }
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(perWriter[static_cast<std::size_t>(w)], kRounds);
}

TEST_F(RecordFiles, CloseReleasesTheLock) {
    UseDrive();
    RecordFile a, b;
    ASSERT_EQ(RecordCreate(a, "C:\\BBS\\L.DAT", 1), kDosOk);
    ASSERT_EQ(RecordLock(a), kDosOk);
    EXPECT_TRUE(a.locked);
    EXPECT_EQ(RecordLock(a), kDosOk);  // held already: no wait on itself
    ASSERT_EQ(RecordClose(a), kDosOk);
    EXPECT_FALSE(a.locked);
    // Would wait for ever if the close had kept it.
    ASSERT_EQ(RecordOpen(b, "C:\\BBS\\L.DAT", 1), kDosOk);
    EXPECT_EQ(RecordLock(b), kDosOk);
    EXPECT_EQ(RecordClose(b), kDosOk);
}

}  // namespace
