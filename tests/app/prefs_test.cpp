// The preference file PelzoLog.Dat: lookup, creation and saving of the
// caller's logon style, its failures, and nodes sharing the file.
#include "support/scratch_dir.h"
#include "app/prefs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/selector_state.h"

namespace {

namespace fs = std::filesystem;

struct Stored {
    std::string name;
    int type;
};

std::vector<uint8_t> Image(const std::vector<Stored>& records) {
    std::vector<uint8_t> bytes;
    for (const Stored& r : records) {
        uint8_t rec[32] = {};
        rec[0] = static_cast<uint8_t>(r.name.size());
        std::memcpy(rec + 1, r.name.data(), r.name.size());
        rec[31] = static_cast<uint8_t>(r.type);
        bytes.insert(bytes.end(), rec, rec + 32);
    }
    return bytes;
}

class PrefFile : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        dir_ = fs::temp_directory_path() / ("pelzo-prefs-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        // A death test's child runs SetUp too and never reaches TearDown, so
        // a later process with the same pid finds its directory: start clean.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_);
        support::RemoveAtExit(dir_);
        ResetSelectorState();
        Selector.NodeConfig.SetDropDir(dir_.string());
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(File(), fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    fs::path File() const { return dir_ / "PelzoLog.Dat"; }
    void Write(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Write(const std::vector<Stored>& records) const { Write(Image(records)); }
    std::vector<uint8_t> Bytes() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<Stored> Records() const {
        const std::vector<uint8_t> b = Bytes();
        std::vector<Stored> out;
        for (std::size_t at = 0; at + 32 <= b.size(); at += 32)
            out.push_back({std::string(reinterpret_cast<const char*>(&b[at + 1]), std::min<std::size_t>(b[at], 30)),
                           b[at + 31]});
        return out;
    }
    static LogonPrefRecord Pref(const std::string& name, int type) {
        LogonPrefRecord p;
        p.SetUserName(name);
        p.SetLogonType(static_cast<uint8_t>(type));
        return p;
    }

    fs::path dir_;
};

void ExpectRecords(const std::vector<Stored>& got, const std::vector<Stored>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << "record " << i;
        EXPECT_EQ(got[i].type, want[i].type) << "record " << i;
    }
}

const std::string kLongName = "Bartholomew Fitzgerald-Montgomery III";  // 37 characters
const std::string kLongCut = kLongName.substr(0, 30);

TEST_F(PrefFile, LookupFindsOrAppendsTheCallersRecord) {
    struct Case {
        const char* what;
        std::vector<Stored> before;  // empty: no file
        std::string name;
        int type;                    // the preference afterwards
        std::vector<Stored> after;
    };
    const Case cases[] = {
        {"no file yet", {}, "Ann Smith", kLogonAsk, {{"Ann Smith", kLogonAsk}}},
        {"a stored style", {{"Bob", kLogonNormal}, {"Ann Smith", kLogonShortened}}, "Ann Smith", kLogonShortened,
         {{"Bob", kLogonNormal}, {"Ann Smith", kLogonShortened}}},
        {"letter case counts", {{"ann smith", kLogonQuick}}, "ANN SMITH", kLogonAsk,
         {{"ann smith", kLogonQuick}, {"ANN SMITH", kLogonAsk}}},
        {"a longer stored name is another user", {{"Ann Smithers", kLogonQuick}}, "Ann Smith", kLogonAsk,
         {{"Ann Smithers", kLogonQuick}, {"Ann Smith", kLogonAsk}}},
        {"the first of two records", {{"Ann", kLogonShortened}, {"Ann", kLogonQuick}}, "Ann", kLogonShortened,
         {{"Ann", kLogonShortened}, {"Ann", kLogonQuick}}},
        {"the empty name", {{"Bob", kLogonNormal}, {"", kLogonQuick}}, "", kLogonQuick,
         {{"Bob", kLogonNormal}, {"", kLogonQuick}}},
        {"the empty name, new", {{"Bob", kLogonNormal}}, "", kLogonAsk, {{"Bob", kLogonNormal}, {"", kLogonAsk}}},
        {"a style outside 1..4 is kept", {{"Ann", 9}}, "Ann", 9, {{"Ann", 9}}},
        {"a long name is stored cut", {}, kLongName, kLogonAsk, {{kLongCut, kLogonAsk}}},
        {"a long name finds its cut record", {{"Bob", kLogonNormal}, {kLongCut, kLogonShortened}}, kLongName,
         kLogonShortened, {{"Bob", kLogonNormal}, {kLongCut, kLogonShortened}}},
        {"a file of length 0", {}, "Ann", kLogonAsk, {{"Ann", kLogonAsk}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(File());
        if (!c.before.empty() || std::string(c.what) == "a file of length 0") Write(c.before);
        ResetSelectorState();
        Selector.NodeConfig.SetDropDir(dir_.string());
        FindOrCreatePref(c.name);
        EXPECT_EQ(Selector.Pref.UserName(), c.name.substr(0, 30));
        EXPECT_EQ(Selector.Pref.LogonType(), c.type);
        ExpectRecords(Records(), c.after);
        EXPECT_EQ(Bytes().size() % 32, 0u);
    }
}

TEST_F(PrefFile, ALongNameIsAppendedOnlyOnce) {
    for (int run = 0; run < 3; ++run) FindOrCreatePref(kLongName);
    ExpectRecords(Records(), {{kLongCut, 4}});
    SavePref(Pref(kLongName, 3));
    ExpectRecords(Records(), {{kLongCut, 3}});
    FindOrCreatePref(kLongName);
    EXPECT_EQ(Selector.Pref.LogonType(), 3);
}

TEST_F(PrefFile, SaveOverwritesTheFirstMatchOrAppends) {
    struct Case {
        const char* what;
        std::vector<Stored> before;  // empty: no file
        Stored save;
        std::vector<Stored> after;
    };
    const Case cases[] = {
        {"the last record, in place", {{"Bob", 1}, {"Ann", 4}}, {"Ann", 2}, {{"Bob", 1}, {"Ann", 2}}},
        {"the first record", {{"Ann", 4}, {"Bob", 1}}, {"Ann", 3}, {{"Ann", 3}, {"Bob", 1}}},
        {"only the first of two", {{"Ann", 4}, {"Ann", 4}}, {"Ann", 1}, {{"Ann", 1}, {"Ann", 4}}},
        {"no record of the name", {{"Bob", 1}}, {"Ann", 2}, {{"Bob", 1}, {"Ann", 2}}},
        {"letter case counts", {{"ann", 4}}, {"Ann", 2}, {{"ann", 4}, {"Ann", 2}}},
        {"the file was deleted", {}, {"Ann", 2}, {{"Ann", 2}}},
        {"the empty name", {{"Bob", 1}, {"", 4}}, {"", 1}, {{"Bob", 1}, {"", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(File());
        if (!c.before.empty()) Write(c.before);
        SavePref(Pref(c.save.name, c.save.type));
        ExpectRecords(Records(), c.after);
        EXPECT_EQ(Bytes().size(), c.after.size() * 32);
    }
}

TEST_F(PrefFile, LookupThenSaveChangesOnlyTheCallersByte) {
    Write({{"Bob", 1}, {"Ann", 4}, {"Cid", 2}});
    std::vector<uint8_t> before = Bytes();
    FindOrCreatePref("Ann");
    LogonPrefRecord p = Selector.Pref;
    p.SetLogonType(kLogonQuick);
    SavePref(p);
    std::vector<uint8_t> after = Bytes();
    ASSERT_EQ(after.size(), before.size());
    before[32 + 31] = kLogonQuick;
    EXPECT_EQ(after, before);
}

TEST(PrefRecord, NamesAreCutToThirtyAndCompareExactly) {
    LogonPrefRecord r;
    r.SetUserName(kLongName);
    EXPECT_EQ(r.Bytes()[0], 30);
    EXPECT_EQ(r.UserName(), kLongCut);
    EXPECT_TRUE(r.HoldsName(kLongName));
    EXPECT_TRUE(r.HoldsName(kLongCut));
    EXPECT_FALSE(r.HoldsName(kLongCut.substr(0, 29)));
    r.SetUserName("Ann");
    EXPECT_TRUE(r.HoldsName("Ann"));
    EXPECT_FALSE(r.HoldsName("ann"));
    EXPECT_FALSE(r.HoldsName("Ann "));
    EXPECT_EQ(r.Bytes()[4], 0);  // the rest of the old name is gone
    // A corrupt length byte never reads into the style byte.
    r.Bytes()[0] = 200;
    EXPECT_EQ(r.UserName().size(), 30u);
}

using PrefFileDeath = PrefFile;

// A file cut inside a record (a copy, another tool, a crash): the partial
// last record is no record. Nobody finds it, not even the caller whose
// record it began, and the next record goes where it began, so the file is
// whole records again.
TEST_F(PrefFile, ATornLastRecordIsNoRecord) {
    const std::vector<uint8_t> ann = Image({{"Ann", 2}});
    struct Case {
        const char* what;
        std::vector<Stored> before;
        std::size_t tail;  // bytes of Ann's record left at the end
    };
    const Case cases[] = {
        {"one byte after a record", {{"Bob", 1}}, 1},
        {"all but the style byte", {{"Bob", 1}}, 31},
        {"a file shorter than one record", {}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> torn = Image(c.before);
        torn.insert(torn.end(), ann.begin(), ann.begin() + static_cast<std::ptrdiff_t>(c.tail));
        std::vector<Stored> expected = c.before;
        expected.push_back({"Ann", kLogonAsk});

        Write(torn);
        FindOrCreatePref("Ann");
        EXPECT_EQ(Selector.Pref.LogonType(), kLogonAsk);
        EXPECT_EQ(Bytes().size(), 32 * expected.size());
        EXPECT_EQ(Records().back().name, "Ann");
        EXPECT_EQ(Records().back().type, kLogonAsk);

        Write(torn);
        SavePref(Pref("Ann", kLogonQuick));
        ASSERT_EQ(Bytes().size(), 32 * expected.size());
        EXPECT_EQ(Records().back().type, kLogonQuick);

        // A caller found before the tear reads and leaves the file as it is.
        if (!c.before.empty()) {
            Write(torn);
            FindOrCreatePref("Bob");
            EXPECT_EQ(Selector.Pref.LogonType(), 1);
            EXPECT_EQ(Bytes(), torn);
        }
    }
}

TEST_F(PrefFileDeath, FailedFileStepsEndWithTheirErrorCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Read-only: the open for writing is refused.
    Write({{"Ann", 2}});
    fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EXIT(FindOrCreatePref("Ann"), ::testing::ExitedWithCode(5), "");
    EXPECT_EXIT(SavePref(Pref("Ann", 1)), ::testing::ExitedWithCode(5), "");

    // The drop directory does not exist.
    Selector.NodeConfig.SetDropDir((dir_ / "missing").string());
    EXPECT_EXIT(FindOrCreatePref("Ann"), ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Record numbers are 32 bits: a file of 2^32 records (128 GiB; sparse here,
// so it costs no disk) has no number left for a new caller. The door refuses
// as on a full disk instead of wrapping round and overwriting record 1.
TEST_F(PrefFileDeath, NoRecordNumberLeftIsAFullDiskNotAWrap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr uint64_t kRecordNumbers = uint64_t{1} << 32;
    const std::vector<uint8_t> head = Image({{"Ann", 2}, {"Bob", 3}});
    auto headNow = [&] {
        std::ifstream in(File(), std::ios::binary);
        std::vector<uint8_t> b(head.size());
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return b;
    };

    // One number left: the new caller gets the very last record.
    Write(head);
    fs::resize_file(File(), (kRecordNumbers - 1) * 32);
    FindOrCreatePref("Carol");
    EXPECT_EQ(fs::file_size(File()), kRecordNumbers * 32);
    EXPECT_EQ(headNow(), head);
    {
        std::ifstream in(File(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>((kRecordNumbers - 1) * 32));
        std::vector<uint8_t> last(32);
        in.read(reinterpret_cast<char*>(last.data()), 32);
        EXPECT_EQ(last, Image({{"Carol", 4}}));
    }
    // Found out there, and saved in place.
    SavePref(Pref("Carol", 1));
    FindOrCreatePref("Carol");
    EXPECT_EQ(Selector.Pref.LogonType(), 1);
    EXPECT_EQ(fs::file_size(File()), kRecordNumbers * 32);

    // None left.
    EXPECT_EXIT(FindOrCreatePref("Dave"), ::testing::ExitedWithCode(101), "Runtime error 101");
    EXPECT_EXIT(SavePref(Pref("Dave", 1)), ::testing::ExitedWithCode(101), "Runtime error 101");
    EXPECT_EQ(fs::file_size(File()), kRecordNumbers * 32);
    EXPECT_EQ(headNow(), head);

    // A caller without a name is found in the zeros of the hole.
    FindOrCreatePref("");
    EXPECT_EQ(Selector.Pref.LogonType(), 0);
    EXPECT_EQ(fs::file_size(File()), kRecordNumbers * 32);
}

// Two nodes sharing one drop directory log new callers on at the same moment:
// every caller's record must survive, also when neither found a file.
TEST_F(PrefFile, TwoNodesCreatingAtOnceLoseNoRecord) {
    constexpr int kRounds = 30, kNamesPerNode = 25;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(File());
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t kids[2];
        for (int node = 0; node < 2; ++node) {
            kids[node] = fork();
            ASSERT_GE(kids[node], 0);
            if (kids[node] == 0) {
                close(ready[1]);
                char go;
                if (read(ready[0], &go, 1) != 1) _exit(90);
                for (int i = 0; i < kNamesPerNode; ++i)
                    FindOrCreatePref("Node" + std::to_string(node) + " Caller" + std::to_string(i));
                _exit(0);
            }
        }
        close(ready[0]);
        ASSERT_EQ(write(ready[1], "go", 2), 2);  // both children start now
        close(ready[1]);
        for (pid_t kid : kids) {
            int status = 0;
            ASSERT_EQ(waitpid(kid, &status, 0), kid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        std::set<std::string> names;
        for (const Stored& r : Records()) {
            EXPECT_EQ(r.type, 4);
            EXPECT_TRUE(names.insert(r.name).second) << "duplicate " << r.name;
        }
        EXPECT_EQ(names.size(), 2u * kNamesPerNode);
        EXPECT_EQ(Bytes().size(), 2u * kNamesPerNode * 32);
    }
}

}  // namespace
