// The dropfile tool as a sysop uses it: create, show and change the drop
// files by field name, and refuse what does not fit without touching a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "door/session/drop_files.h"
#include "e2e/bbs_fixture.h"
#include "support/drop_field_offset.h"

namespace fs = std::filesystem;

namespace {

// Each test starts in an empty directory and makes the drop files it needs, either through the
// tool's own create or with WriteRandom(). Results are checked with the record readers or byte by
// byte, so the tool's show is not the sole witness for what set wrote.
class DropfileTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::FreshTestDir("pelzo_dropfile_");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tool runs in the test directory, but the tests pass full paths from Path() wherever a
    // real file is meant. Bare names appear where the command line itself is refused.
    e2e::RunResult Tool(std::vector<std::string> args) {
        return e2e::RunProgram(e2e::BuiltProgram("dropfile"), args, {{"PATH", "/usr/bin:/bin"}}, dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void WriteRandom(const std::string& name, std::size_t size, unsigned seed) const {
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. Each call
        // yields 32 bits, of which the cast keeps the low 8.
        std::mt19937 gen(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(gen());
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string Bytes(const std::string& name) const { return e2e::ReadWhole(dir_ / name); }

    fs::path dir_;
};

TEST_F(DropfileTool, CreateSetAndShowByFieldName) {
    ASSERT_EQ(Tool({"create", Path("SXDOOR.1")}).exitCode, 0);
    EXPECT_EQ(fs::file_size(dir_ / "SXDOOR.1"), DoorInfoRecord::kSize);
    const e2e::RunResult set = Tool({"set", Path("SXDOOR.1"), "UserName=Ann Smith", "SecondsLeft=1800",
                                         "LocalSession=1", "UploadAmount=1536.5", "TerminalType=ASC"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    DoorInfoRecord info;
    ASSERT_EQ(ReadDoorInfo(Path("SXDOOR.1"), info), 0);
    EXPECT_EQ(info.UserName(), "Ann Smith");
    EXPECT_EQ(info.SecondsLeft(), 1800);
    EXPECT_TRUE(info.LocalSession());
    // 1536.5 has an exact binary form, so comparing for equality is sound. A value such as 0.1
    // might not survive the conversion unchanged.
    EXPECT_EQ(info.UploadAmount(), 1536.5);
    EXPECT_EQ(info.TerminalType(), "ASC");

    const e2e::RunResult show = Tool({"show", Path("SXDOOR.1")});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    // The line end after each value pins the whole value, so 1800 cannot match 18000. ConnectSpeed
    // was not set here, so its name alone is looked for.
    for (const char* line : {"UserName=Ann Smith\n", "SecondsLeft=1800\n", "LocalSession=1\n",
                             "UploadAmount=1536.5\n", "TerminalType=ASC\n", "ConnectSpeed="})
        EXPECT_NE(show.out.find(line), std::string::npos) << line;
    // Every named field is shown.
    for (std::size_t i = 0; i < kDoorInfoFields.fieldCount; ++i)
        EXPECT_NE(("\n" + show.out).find(std::string("\n") + kDoorInfoFields.fields[i].name + "="), std::string::npos)
            << kDoorInfoFields.fields[i].name;

    // The lower-case file name is on purpose: config.7 must be recognised as a CONFIG file. An
    // entry of a table is named by its index in brackets.
    ASSERT_EQ(Tool({"create", "--zero", Path("config.7"), "DropDir=/srv/bbs/drop", "TextDirs[2]=/srv/text"}).exitCode,
              0);
    NodeConfigRecord config;
    ASSERT_EQ(ReadNodeConfig(Path("config.7"), config), 0);
    EXPECT_EQ(config.DropDir(), "/srv/bbs/drop");
    EXPECT_EQ(config.TextDirs(2), "/srv/text");
    EXPECT_EQ(config.ComPort(), 0);  // --zero: no defaults
    EXPECT_NE(Tool({"show", Path("config.7")}).out.find("\nTextDirs[2]=/srv/text\n"), std::string::npos);
}

TEST_F(DropfileTool, SetChangesOnlyTheNamedBytes) {
    // With random content, a tool that rebuilt the record from its decoded fields and tidied
    // unused bytes or odd values would be caught, because those bytes would change.
    WriteRandom("SXDOOR.3", DoorInfoRecord::kSize, 42);
    const std::string before = Bytes("SXDOOR.3");
    ASSERT_EQ(Tool({"set", Path("SXDOOR.3"), "ScreenLines=23", "FlagS=0"}).exitCode, 0);
    const std::string after = Bytes("SXDOOR.3");
    ASSERT_EQ(after.size(), before.size());
    // Both fields are one byte wide, so skipping one position for each leaves all other bytes of
    // the record to be compared.
    const std::size_t lines = support::DoorInfoOffset("ScreenLines"), flagS = support::DoorInfoOffset("FlagS");
    for (std::size_t i = 0; i < before.size(); ++i)
        if (i != lines && i != flagS) {
            EXPECT_EQ(before[i], after[i]) << "byte " << i;
        }
    EXPECT_EQ(after[lines], 23);
    EXPECT_EQ(after[flagS], 0);
}

TEST_F(DropfileTool, RefusesWhatDoesNotFitAndLeavesTheFile) {
    WriteRandom("SXDOOR.1", DoorInfoRecord::kSize, 1);
    WriteRandom("CONFIG.1", NodeConfigRecord::kSize, 2);
    // SXDOOR.2 is one byte short of a record, the 1452 bytes its error names. CONFIG.2 has the
    // size of the other record type, so its name and size disagree. NODE.DAT fits neither record.
    WriteRandom("SXDOOR.2", DoorInfoRecord::kSize - 1, 3);
    WriteRandom("CONFIG.2", DoorInfoRecord::kSize, 4);
    WriteRandom("NODE.DAT", 77, 5);
    struct Case {
        std::vector<std::string> args;
        // A null pointer stands for a file that does not exist before the run, so there is nothing
        // to compare.
        const char* file;     // must stay as it was
        const char* message;  // part of the error
    };
    // Two kinds of refusal are easy to mix up. ScreenLines=256 is a number but does not fit a
    // byte, so it is out of range; 99999999999 is past 32 bits and is reported as not a number.
    // The line with two fields has a good value first and a bad one second, and the good one must
    // not be written either.
    const Case cases[] = {
        {{"set", "SXDOOR.1", "Nickname=Ann"}, "SXDOOR.1", "no field \"Nickname\""},
        {{"set", "SXDOOR.1", "DropDir=/srv"}, "SXDOOR.1", "no field \"DropDir\""},
        {{"set", "SXDOOR.1", "UserName=" + std::string(31, 'x')}, "SXDOOR.1", "at most 30 characters"},
        {{"set", "SXDOOR.1", "TerminalType=ANSI"}, "SXDOOR.1", "at most 3 characters"},
        {{"set", "SXDOOR.1", "ScreenLines=256"}, "SXDOOR.1", "out of range"},
        {{"set", "SXDOOR.1", "SecondsLeft=99999999999"}, "SXDOOR.1", "not a number"},
        {{"set", "SXDOOR.1", "SecondsLeft=ten"}, "SXDOOR.1", "not a number"},
        {{"set", "SXDOOR.1", "SecondsLeft=10", "ScreenLines=300"}, "SXDOOR.1", "out of range"},  // all or nothing
        {{"set", "SXDOOR.1", "UserName"}, "SXDOOR.1", "Field=Value"},
        {{"set", "CONFIG.1", "StatusTextColor=16"}, "CONFIG.1", "out of range"},
        {{"set", "CONFIG.1", "TextDirs=/srv"}, "CONFIG.1", "is a table"},
        {{"set", "CONFIG.1", "ComPort[1]=2"}, "CONFIG.1", "takes no index"},
        {{"set", "CONFIG.1", "DoorDirs[82]=/srv"}, "CONFIG.1", "beyond the record"},
        {{"set", "CONFIG.1", "SysopMacros[x]=hi"}, "CONFIG.1", "bad index"},
        {{"set", "CONFIG.1", "SysopMacros[20]=hi"}, "CONFIG.1", "no entry 20"},
        {{"set", "SXDOOR.2", "ScreenLines=20"}, "SXDOOR.2", "1452 bytes"},
        {{"show", "SXDOOR.2"}, "SXDOOR.2", "1452 bytes"},
        {{"show", "CONFIG.2"}, "CONFIG.2", "a CONFIG record is 10000 bytes"},
        {{"show", "NODE.DAT"}, "NODE.DAT", "neither"},
        {{"show", "MISSING.1"}, nullptr, "cannot read"},
        {{"create", "NODE.DAT"}, "NODE.DAT", "CONFIG.<node> or SXDOOR.<node>"},
        {{"create", "SXDOOR.9", "Speed=1"}, nullptr, "no field"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The second argument is the file name in each case, whatever the verb, so it can be
        // turned into a full path here. The messages do not depend on that path.
        args[1] = Path(args[1]);
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        // The null check has to come first, since building a std::string from a null pointer is
        // undefined.
        const std::string before = c.file ? Bytes(c.file) : "";
        const e2e::RunResult r = Tool(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.file) {
            EXPECT_EQ(Bytes(c.file), before);
        }
    }
    // The one create case with a good name must stop at the unknown field before it makes the
    // file.
    EXPECT_FALSE(fs::exists(dir_ / "SXDOOR.9"));
}

// What is not a drop file is refused at once, with a message, whatever it is.
TEST_F(DropfileTool, ShowAndSetReadOnlyRegularFilesOfTheRecordSizes) {
    // The directory has a valid drop file name, so the refusal must come from what it is and not
    // from what it is called. The device never reaches an end, so a tool that read it whole before
    // checking would not finish.
    fs::create_directories(dir_ / "SXDOOR.3");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"show a directory", {"show", Path("SXDOOR.3")}, "is a directory"},
        {"set a directory", {"set", Path("SXDOOR.3"), "ScreenLines=20"}, "is a directory"},
        {"show an endless device", {"show", "/dev/zero"}, "not a regular file"},
        {"set an endless device", {"set", "/dev/zero", "ScreenLines=20"}, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::RunResult r = e2e::RunProgram(e2e::BuiltProgram("dropfile"), c.args, {}, dir_, 10);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A sysop who keeps the drop files behind a link keeps the link; the file's
// permissions stay; a read-only file stays as it is.
TEST_F(DropfileTool, SetWritesThroughALinkAndKeepsThePermissions) {
    ASSERT_EQ(Tool({"create", Path("SXDOOR.1"), "ScreenLines=24"}).exitCode, 0);
    // Owner read and write plus group read is the mode that set must leave as it was.
    fs::permissions(dir_ / "SXDOOR.1", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(dir_ / "SXDOOR.1", dir_ / "SXDOOR.7");

    // The link has the name of another node, and the change made through it must arrive in
    // SXDOOR.1, as the show further down checks.
    const e2e::RunResult r = Tool({"set", Path("SXDOOR.7"), "ScreenLines=20"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A tool that replaced the path with a new file would turn the link into a plain file here.
    EXPECT_TRUE(fs::is_symlink(dir_ / "SXDOOR.7"));
    EXPECT_EQ(fs::status(dir_ / "SXDOOR.1").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_NE(Tool({"show", Path("SXDOOR.1")}).out.find("ScreenLines=20\n"), std::string::npos);

    // With write permission gone the tool must refuse and leave both content and mode alone.
    // TearDown can still delete the file, since that depends on the directory's permissions.
    fs::permissions(dir_ / "SXDOOR.1", fs::perms::owner_read | fs::perms::group_read);
    const std::string before = Bytes("SXDOOR.1");
    const e2e::RunResult readOnly = Tool({"set", Path("SXDOOR.1"), "ScreenLines=30"});
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_NE(readOnly.err.find("is read-only"), std::string::npos) << readOnly.err;
    EXPECT_EQ(Bytes("SXDOOR.1"), before);
    EXPECT_EQ(fs::status(dir_ / "SXDOOR.1").permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// Field values are shown, never obeyed by the terminal.
TEST_F(DropfileTool, ShowGivesControlBytesAsEscapes) {
    // The values hold sequences that would set a terminal's title and clear its screen. The
    // backslash in C:\BBS is an ordinary character and is shown once, not doubled.
    ASSERT_EQ(Tool({"create", Path("CONFIG.1"), "DropDir=C:\\BBS\x1b]0;owned\x07", "CaptureDir=\x1b[2J"}).exitCode, 0);
    const e2e::RunResult r = Tool({"show", Path("CONFIG.1")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("DropDir=C:\\BBS\\x1b]0;owned\\x07\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CaptureDir=\\x1b[2J\n"), std::string::npos) << r.out;
    // No raw escape byte may be left anywhere in the output, in whichever field it stood.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(DropfileTool, ABadCommandShowsTheUsage) {
    // No verb, an unknown verb, and each verb with too few arguments: these give exit code 2 and
    // the usage, while a well-formed command that is refused gives 1. Output stays empty, so a
    // script does not take the usage for an answer.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"frobnicate"}, {"show"}, {"set", "SXDOOR.1"}, {"create"}}) {
        const e2e::RunResult r = Tool(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: dropfile"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

// Asked for, the usage is the answer: on standard output, exit 0, every verb.
TEST_F(DropfileTool, HelpNamesEveryVerb) {
    // Unlike after a bad command, the usage goes to standard output here and standard error stays
    // empty.
    const e2e::RunResult r = Tool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    for (const char* verb : {"dropfile create", "dropfile show", "dropfile set", "dropfile from"})
        EXPECT_NE(r.out.find(verb), std::string::npos) << verb;
}

// The record `create` starts from is a remote caller's on the node's port,
// as the door is run for; the sysop's own test session asks for
// LocalSession=1.
TEST_F(DropfileTool, CreateMakesARemoteCallersRecord) {
    // One field is given and the rest are left to create, so the checks below see its defaults: an
    // hour of time, an ANSI terminal and the status line on. The --zero option used above starts
    // from a record without such defaults.
    ASSERT_EQ(Tool({"create", Path("SXDOOR.1"), "UserName=Ann Smith"}).exitCode, 0);
    DoorInfoRecord info;
    ASSERT_EQ(ReadDoorInfo(Path("SXDOOR.1"), info), 0);
    EXPECT_FALSE(info.LocalSession());
    EXPECT_EQ(info.SecondsLeft(), 3600);
    EXPECT_EQ(info.TerminalType(), "ANS");
    EXPECT_TRUE(info.StatusLineOn());
}

TEST_F(DropfileTool, CreateSaysWhyAFileCannotBeMade) {
    struct Case {
        const char* name;
        std::string file, error;
    } cases[] = {
        {"missing directory", Path("nowhere/SXDOOR.1"),
         "dropfile: cannot write " + Path("nowhere/SXDOOR.1") + ": its directory " + Path("nowhere") +
             " does not exist\n"},
        {"a file where the directory should be", Path("plain/CONFIG.1"),
         "dropfile: cannot write " + Path("plain/CONFIG.1") + ": " + Path("plain") + " is not a directory\n"},
    };
    // A regular file called plain stands where the directory of the second case should be. The
    // nowhere directory of the first case is never made.
    e2e::WriteWhole(dir_ / "plain", "a file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both file names are valid for drop files, so the name check passes and the refusal must
        // be about the directory.
        const e2e::RunResult r = Tool({"create", c.file});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.error);
    }
}

}  // namespace
