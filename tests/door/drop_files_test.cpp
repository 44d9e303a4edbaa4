// The drop-file records: every field at its offset, bounds that hold against
// corrupt bytes, and a read/write round trip that changes nothing.
#include "door/session/drop_files.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/host/files.h"

namespace {

namespace fs = std::filesystem;

// Checks the two fixed-size records, DoorInfoRecord and NodeConfigRecord, first in memory and then
// as files. Most tests put bytes at literal offsets and read them through an accessor, or call a
// setter and look at the raw bytes, so a getter and setter that share the same wrong offset do not
// hide each other. FillRandom supplies a background image and Changed lists what a setter touched,
// which shows writes that spill into neighbouring fields. The field tables are compared with a
// layout written out here by hand. File tests work in a ScratchDir, which owns its directory and
// removes it when destroyed, hence no copying.
class ScratchDir {
public:
    ScratchDir() {
        // The serial keeps several directories of one process apart, and the pid keeps test
        // programs running at the same time apart.
        static int serial = 0;
        path_ = fs::temp_directory_path() /
                ("pelzo-drop-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        std::error_code ec;  // a directory left by an earlier process of the same pid
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
        support::RemoveAtExit(path_);
    }
    ~ScratchDir() {
        // The overload with an error code does not throw for file system errors; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Gives a plain string, the form in which the tests hand names to the record readers and
    // writers.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected record.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncation matters because the round-trip test writes the same names again for each seed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same image on all
// platforms and a failure can be repeated. The cast keeps the low eight bits of each number.
template <typename Record>
void FillRandom(Record& r, unsigned seed) {
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < Record::kSize; ++i) r.Bytes()[i] = static_cast<uint8_t>(gen());
}

// Offsets that only differ between two images.
template <typename Record>
std::vector<std::size_t> Changed(const Record& a, const Record& b) {
    // A byte overwritten with the value it already had is not listed. Callers therefore check that
    // the listed offsets lie inside the field, and check the stored value separately.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < Record::kSize; ++i)
        if (a.Bytes()[i] != b.Bytes()[i]) out.push_back(i);
    return out;
}

// --- the field table against the record layout the BBS writes ---

struct FieldCase {
    const DropFieldTable* table;
    const char* name;
    uint16_t offset;
    DropFieldType type;
    // For text this includes the length byte, so UserName with width 31 holds 30 characters. For a
    // field with several entries it is the size of one entry, as with the 61 bytes of TextDirs.
    uint16_t width;
};

// Written out by hand as a second source for the tables: a changed offset has to be changed in
// both places. Neighbours can be checked by adding, as StatusRow2Text at 31 with width 171 ends
// where ConferenceAccess begins, at 202.
const FieldCase kLayout[] = {
    {&kDoorInfoFields, "UserName", 0, DropFieldType::kText, 31},
    {&kDoorInfoFields, "StatusRow2Text", 31, DropFieldType::kText, 171},
    {&kDoorInfoFields, "ConferenceAccess", 202, DropFieldType::kText, 8},
    {&kDoorInfoFields, "ScreenLines", 210, DropFieldType::kByte, 1},
    {&kDoorInfoFields, "SecurityLevel", 214, DropFieldType::kByte, 1},
    {&kDoorInfoFields, "UploadCount", 227, DropFieldType::kInt32, 4},
    {&kDoorInfoFields, "DownloadCount", 231, DropFieldType::kInt32, 4},
    {&kDoorInfoFields, "UploadAmount", 235, DropFieldType::kDouble, 8},
    {&kDoorInfoFields, "DownloadAmount", 243, DropFieldType::kDouble, 8},
    {&kDoorInfoFields, "SecondsLeft", 368, DropFieldType::kInt32, 4},
    {&kDoorInfoFields, "DirSetIndex", 400, DropFieldType::kByte, 1},
    {&kDoorInfoFields, "SysopChatted", 737, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "CarrierLost", 740, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "FlagS", 754, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "FlagC", 755, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "StatusLineOn", 756, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "CaptureOn", 757, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "FlagF", 758, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "ChatRequested", 760, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "TerminalType", 761, DropFieldType::kText, 4},
    {&kDoorInfoFields, "LocalSession", 765, DropFieldType::kBool, 1},
    {&kDoorInfoFields, "ConnectSpeed", 1114, DropFieldType::kInt32, 4},
    {&kNodeConfigFields, "DropDir", 174, DropFieldType::kText, 256},
    {&kNodeConfigFields, "CaptureDir", 723, DropFieldType::kText, 122},
    {&kNodeConfigFields, "ComIrq", 845, DropFieldType::kByte, 1},
    {&kNodeConfigFields, "ComVectorText", 846, DropFieldType::kText, 4},
    {&kNodeConfigFields, "ComBaseText", 850, DropFieldType::kText, 7},
    {&kNodeConfigFields, "ComPort", 857, DropFieldType::kByte, 1},
    {&kNodeConfigFields, "StatusTextColor", 1546, DropFieldType::kByte, 1},
    {&kNodeConfigFields, "StatusBackColor", 1547, DropFieldType::kByte, 1},
    {&kNodeConfigFields, "StatusAlertColor", 1548, DropFieldType::kByte, 1},
    {&kNodeConfigFields, "LocalAnsiColorOff", 1553, DropFieldType::kBool, 1},
    {&kNodeConfigFields, "SysopMacros", 2313, DropFieldType::kText, 66},
    {&kNodeConfigFields, "TextDirs", 4643, DropFieldType::kText, 61},
    {&kNodeConfigFields, "DoorDirs", 4948, DropFieldType::kText, 61},
};

TEST(DropFieldTable, EveryFieldSitsAtItsOffset) {
    // Index 0 counts the door-info fields and index 1 the node-config fields.
    std::size_t seen[2] = {0, 0};
    for (const FieldCase& c : kLayout) {
        SCOPED_TRACE(c.name);
        const DropField* f = FindDropField(*c.table, c.name);
        // Stops the test on a missing name, since the next lines read through the pointer.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->offset, c.offset);
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->width, c.width);
        // The comparison gives false or true, which serves as index 0 or 1.
        ++seen[c.table == &kNodeConfigFields];
    }
    // No field the table knows is missing from the layout above.
    EXPECT_EQ(kDoorInfoFields.fieldCount, seen[0]);
    // Together with the lookups above, equal counts mean that a field added to a table also needs
    // a row in kLayout.
    EXPECT_EQ(kNodeConfigFields.fieldCount, seen[1]);
}

TEST(DropFieldTable, FieldsLieInsideTheRecordAndDoNotOverlap) {
    for (const DropFieldTable* t : {&kDoorInfoFields, &kNodeConfigFields}) {
        // One slot for each byte of the record, holding the index of the field that claimed it, or
        // -1 while it is free.
        std::vector<int> owner(t->recordSize, -1);
        for (std::size_t i = 0; i < t->fieldCount; ++i) {
            const DropField& f = t->fields[i];
            SCOPED_TRACE(f.name);
            // Has to stop the test before the loop below, which uses these offsets as indexes into
            // owner. All entries count: five TextDirs of 61 bytes from 4643 end at 4948, exactly
            // where DoorDirs begins.
            ASSERT_LE(f.offset + std::size_t{f.width} * f.count, t->recordSize);
            for (std::size_t b = f.offset; b < f.offset + std::size_t{f.width} * f.count; ++b) {
                // The message is built only when the check fails, that is when owner[b] names a
                // real field; with the free mark -1 the table is not indexed.
                EXPECT_EQ(owner[b], -1) << "byte " << b << " also belongs to " << t->fields[owner[b]].name;
                owner[b] = static_cast<int>(i);
            }
        }
    }
}

TEST(DropFieldTable, NamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(FindDropField(kDoorInfoFields, "secondsleft"), FindDropField(kDoorInfoFields, "SecondsLeft"));
    // A name one letter short must not match as a prefix.
    EXPECT_EQ(FindDropField(kDoorInfoFields, "SecondsLef"), nullptr);
    EXPECT_EQ(FindDropField(kDoorInfoFields, "DropDir"), nullptr);  // a CONFIG field
}

// --- the accessors read and write exactly their bytes ---

struct ByteCase {
    const char* name;
    std::size_t offset;
    // The int result lets byte and boolean getters share one table: a boolean arrives as 0 or 1, a
    // byte as 0 to 255.
    std::function<int(const DoorInfoRecord&)> get;
    std::function<void(DoorInfoRecord&, int)> set;
};

TEST(DoorInfoAccessors, BytesAndBooleansAtTheirOffsets) {
    const ByteCase cases[] = {
        {"ScreenLines", 210, [](auto& r) { return r.ScreenLines(); },
         [](auto& r, int v) { r.SetScreenLines(static_cast<uint8_t>(v)); }},
        {"SecurityLevel", 214, [](auto& r) { return r.SecurityLevel(); },
         [](auto& r, int v) { r.SetSecurityLevel(static_cast<uint8_t>(v)); }},
        {"DirSetIndex", 400, [](auto& r) { return r.DirSetIndex(); },
         [](auto& r, int v) { r.SetDirSetIndex(static_cast<uint8_t>(v)); }},
        {"SysopChatted", 737, [](auto& r) { return r.SysopChatted(); },
         [](auto& r, int v) { r.SetSysopChatted(v); }},
        {"CarrierLost", 740, [](auto& r) { return r.CarrierLost(); }, [](auto& r, int v) { r.SetCarrierLost(v); }},
        {"FlagS", 754, [](auto& r) { return r.FlagS(); }, [](auto& r, int v) { r.SetFlagS(v); }},
        {"FlagC", 755, [](auto& r) { return r.FlagC(); }, [](auto& r, int v) { r.SetFlagC(v); }},
        {"StatusLineOn", 756, [](auto& r) { return r.StatusLineOn(); },
         [](auto& r, int v) { r.SetStatusLineOn(v); }},
        {"CaptureOn", 757, [](auto& r) { return r.CaptureOn(); }, [](auto& r, int v) { r.SetCaptureOn(v); }},
        {"FlagF", 758, [](auto& r) { return r.FlagF(); }, [](auto& r, int v) { r.SetFlagF(v); }},
        {"ChatRequested", 760, [](auto& r) { return r.ChatRequested(); },
         [](auto& r, int v) { r.SetChatRequested(v); }},
        {"LocalSession", 765, [](auto& r) { return r.LocalSession(); },
         [](auto& r, int v) { r.SetLocalSession(v); }},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table's own type decides what to expect, so the cases need no flag for it.
        const bool boolean = FindDropField(kDoorInfoFields, c.name)->type == DropFieldType::kBool;
        DoorInfoRecord r;
        r.Bytes()[c.offset] = 2;
        EXPECT_EQ(c.get(r), boolean ? 1 : 2);  // any nonzero boolean counts as true
        DoorInfoRecord before;
        // A random background makes a stray write to another byte likely to show, which a
        // background of zeros would hide for a stray zero.
        FillRandom(before, 7);
        DoorInfoRecord after = before;
        // A boolean true must be stored as exactly 1, while a plain byte keeps the full value 200.
        c.set(after, boolean ? 1 : 200);
        EXPECT_EQ(after.Bytes()[c.offset], boolean ? 1 : 200);
        for (std::size_t b : Changed(before, after)) EXPECT_EQ(b, c.offset);
        c.set(after, 0);
        EXPECT_EQ(after.Bytes()[c.offset], 0);
    }
}

TEST(DoorInfoAccessors, IntegersAreLittleEndianAndSigned) {
    struct Case {
        const char* name;
        std::size_t offset;
        int32_t (DoorInfoRecord::*get)() const;
        void (DoorInfoRecord::*set)(int32_t);
    };
    const Case cases[] = {
        {"UploadCount", 227, &DoorInfoRecord::UploadCount, &DoorInfoRecord::SetUploadCount},
        {"DownloadCount", 231, &DoorInfoRecord::DownloadCount, &DoorInfoRecord::SetDownloadCount},
        {"SecondsLeft", 368, &DoorInfoRecord::SecondsLeft, &DoorInfoRecord::SetSecondsLeft},
        {"ConnectSpeed", 1114, &DoorInfoRecord::ConnectSpeed, &DoorInfoRecord::SetConnectSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorInfoRecord r;
        // All four bytes differ, so any wrong byte order gives another number than 0x12345678.
        const uint8_t le[4] = {0x78, 0x56, 0x34, 0x12};
        std::memcpy(r.Bytes() + c.offset, le, 4);
        EXPECT_EQ((r.*c.get)(), 0x12345678);
        // Low byte first this is 0xFFFFFFFE, which is -2 when signed and a huge positive number
        // when not.
        const uint8_t minusTwo[4] = {0xFE, 0xFF, 0xFF, 0xFF};
        std::memcpy(r.Bytes() + c.offset, minusTwo, 4);
        EXPECT_EQ((r.*c.get)(), -2);

        DoorInfoRecord before;
        FillRandom(before, 11);
        DoorInfoRecord after = before;
        (after.*c.set)(std::numeric_limits<int32_t>::min());
        EXPECT_EQ((after.*c.get)(), std::numeric_limits<int32_t>::min());
        // The smallest value is 0x80000000, so its one nonzero byte must land last, at offset + 3.
        EXPECT_EQ(after.Bytes()[c.offset + 3], 0x80);
        for (std::size_t b : Changed(before, after)) EXPECT_TRUE(b >= c.offset && b < c.offset + 4) << b;
    }
}

TEST(DoorInfoAccessors, DoublesAreIeeeLittleEndian) {
    // 1234.5 is 0x40934A0000000000.
    const uint8_t le[8] = {0, 0, 0, 0, 0, 0x4A, 0x93, 0x40};
    DoorInfoRecord r;
    // The two doubles lie side by side, 235 to 242 and 243 to 250, so a width or offset that is
    // wrong by one would mix them.
    std::memcpy(r.Bytes() + 235, le, 8);
    std::memcpy(r.Bytes() + 243, le, 8);
    EXPECT_EQ(r.UploadAmount(), 1234.5);
    EXPECT_EQ(r.DownloadAmount(), 1234.5);
    r.SetDownloadAmount(-0.25);  // 0xBFD0000000000000
    // The last byte of the field, 243 + 7, holds the sign and the upper exponent bits.
    EXPECT_EQ(r.Bytes()[250], 0xBF);
    EXPECT_EQ(r.Bytes()[249], 0xD0);
    // The neighbour that ends just before the written field must be unchanged.
    EXPECT_EQ(r.UploadAmount(), 1234.5);
}

struct TextCase {
    const char* name;
    // The capacity counts characters without the length byte, so it is one less than the width in
    // kLayout: 3 for TerminalType with width 4.
    std::size_t offset, capacity;
    // Getter and setter take both records, so one table can serve the fields of either; the config
    // flag tells which record holds the bytes.
    std::function<std::string(const DoorInfoRecord&, const NodeConfigRecord&)> get;
    std::function<void(DoorInfoRecord&, NodeConfigRecord&, std::string_view)> set;
    bool config;
};

// The names are labels for the failure trace and are not looked up. Fields with several entries
// are tested at their start and at a later entry, to check the step: SysopMacros[19] is at 2313 +
// 66 * 19 = 3567.
const TextCase kTexts[] = {
    {"UserName", 0, 30, [](auto& d, auto&) { return d.UserName(); },
     [](auto& d, auto&, std::string_view t) { d.SetUserName(t); }, false},
    {"StatusRow2Text", 31, 170, [](auto& d, auto&) { return d.StatusRow2Text(); },
     [](auto& d, auto&, std::string_view t) { d.SetStatusRow2Text(t); }, false},
    {"ConferenceAccess", 202, 7, [](auto& d, auto&) { return d.ConferenceAccess(); },
     [](auto& d, auto&, std::string_view t) { d.SetConferenceAccess(t); }, false},
    {"TerminalType", 761, 3, [](auto& d, auto&) { return d.TerminalType(); },
     [](auto& d, auto&, std::string_view t) { d.SetTerminalType(t); }, false},
    {"DropDir", 174, 255, [](auto&, auto& c) { return c.DropDir(); },
     [](auto&, auto& c, std::string_view t) { c.SetDropDir(t); }, true},
    {"CaptureDir", 723, 121, [](auto&, auto& c) { return c.CaptureDir(); },
     [](auto&, auto& c, std::string_view t) { c.SetCaptureDir(t); }, true},
    {"ComVectorText", 846, 3, [](auto&, auto& c) { return c.ComVectorText(); },
     [](auto&, auto& c, std::string_view t) { c.SetComVectorText(t); }, true},
    {"ComBaseText", 850, 6, [](auto&, auto& c) { return c.ComBaseText(); },
     [](auto&, auto& c, std::string_view t) { c.SetComBaseText(t); }, true},
    {"SysopMacros[0]", 2313, 65, [](auto&, auto& c) { return c.SysopMacros(0); },
     [](auto&, auto& c, std::string_view t) { c.SetSysopMacros(0, t); }, true},
    {"SysopMacros[19]", 2313 + 66 * 19, 65, [](auto&, auto& c) { return c.SysopMacros(19); },
     [](auto&, auto& c, std::string_view t) { c.SetSysopMacros(19, t); }, true},
    {"TextDirs[0]", 4643, 60, [](auto&, auto& c) { return c.TextDirs(0); },
     [](auto&, auto& c, std::string_view t) { c.SetTextDirs(0, t); }, true},
    {"TextDirs[3]", 4643 + 61 * 3, 60, [](auto&, auto& c) { return c.TextDirs(3); },
     [](auto&, auto& c, std::string_view t) { c.SetTextDirs(3, t); }, true},
    {"DoorDirs[0]", 4948, 60, [](auto&, auto& c) { return c.DoorDirs(0); },
     [](auto&, auto& c, std::string_view t) { c.SetDoorDirs(0, t); }, true},
    {"DoorDirs[4]", 4948 + 61 * 4, 60, [](auto&, auto& c) { return c.DoorDirs(4); },
     [](auto&, auto& c, std::string_view t) { c.SetDoorDirs(4, t); }, true},
};

TEST(DropFileTexts, CountedStringsAtTheirOffsets) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        DoorInfoRecord d;
        NodeConfigRecord n;
        // Points at the length byte; the characters begin one byte later.
        uint8_t* at = (c.config ? n.Bytes() : d.Bytes()) + c.offset;
        at[0] = 3;
        // Seven characters are stored but the length says three, so the getter must stop at "ABC".
        // In the short fields the rest runs over into the bytes that follow, which must not be
        // read either.
        std::memcpy(at + 1, "ABCDEFG", 7);
        EXPECT_EQ(c.get(d, n), std::string("ABCDEFG").substr(0, std::min<std::size_t>(3, c.capacity)));
    }
}

TEST(DropFileTexts, ALengthByteBeyondTheFieldReadsOnlyTheField) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        DoorInfoRecord d;
        NodeConfigRecord n;
        // With both records full of letters, a getter that trusted the length byte would return
        // text from beyond its field.
        std::memset(d.Bytes(), 'x', d.Size());
        std::memset(n.Bytes(), 'x', n.Size());
        uint8_t* at = (c.config ? n.Bytes() : d.Bytes()) + c.offset;
        // The largest length a byte can hold. DropDir really has room for 255 characters; the
        // other fields must stop at their own capacity, such as 30 for UserName.
        at[0] = 255;
        EXPECT_EQ(c.get(d, n).size(), c.capacity);
    }
}

TEST(DropFileTexts, SettingCutsToTheCapacityAndTouchesOnlyTheField) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        DoorInfoRecord d0;
        NodeConfigRecord n0;
        FillRandom(d0, 3);
        FillRandom(n0, 4);
        DoorInfoRecord d = d0;
        NodeConfigRecord n = n0;
        // Longer than the largest capacity, 255, so the text is cut in every case.
        const std::string longText(300, 'q');
        c.set(d, n, longText);
        EXPECT_EQ(c.get(d, n), longText.substr(0, c.capacity));
        const auto changed = c.config ? Changed(n0, n) : Changed(d0, d);
        // The upper bound is included because the length byte comes first: for UserName the field
        // is bytes 0 to 30, with 30 characters after the length.
        for (std::size_t b : changed) EXPECT_TRUE(b >= c.offset && b <= c.offset + c.capacity) << b;
        // The record that does not hold the field must come out untouched.
        EXPECT_TRUE(c.config ? Changed(d0, d).empty() : Changed(n0, n).empty());

        // A shorter text leaves the characters after it as they were.
        DoorInfoRecord d2 = d;
        NodeConfigRecord n2 = n;
        c.set(d2, n2, "ab");
        EXPECT_EQ(c.get(d2, n2), "ab");
        const auto shortChanged = c.config ? Changed(n, n2) : Changed(d, d2);
        // Length byte and two characters, so nothing behind offset + 2 may change; the old letters
        // stay there, hidden by the new length.
        for (std::size_t b : shortChanged) EXPECT_LE(b, c.offset + 2);
    }
}

TEST(NodeConfigAccessors, BytesAtTheirOffsets) {
    struct Case {
        const char* name;
        std::size_t offset;
        uint8_t (NodeConfigRecord::*get)() const;
        void (NodeConfigRecord::*set)(uint8_t);
    };
    const Case cases[] = {
        {"ComIrq", 845, &NodeConfigRecord::ComIrq, &NodeConfigRecord::SetComIrq},
        {"ComPort", 857, &NodeConfigRecord::ComPort, &NodeConfigRecord::SetComPort},
        {"StatusTextColor", 1546, &NodeConfigRecord::StatusTextColor, &NodeConfigRecord::SetStatusTextColor},
        {"StatusBackColor", 1547, &NodeConfigRecord::StatusBackColor, &NodeConfigRecord::SetStatusBackColor},
        {"StatusAlertColor", 1548, &NodeConfigRecord::StatusAlertColor, &NodeConfigRecord::SetStatusAlertColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeConfigRecord before;
        FillRandom(before, 5);
        NodeConfigRecord r = before;
        // Set directly in the image, so the getter is tested without help from the setter; the
        // setter is then checked against the raw byte.
        r.Bytes()[c.offset] = 0xA5;
        EXPECT_EQ((r.*c.get)(), 0xA5);
        (r.*c.set)(9);
        EXPECT_EQ(r.Bytes()[c.offset], 9);
        for (std::size_t b : Changed(before, r)) EXPECT_EQ(b, c.offset);
    }
    NodeConfigRecord r;
    // Any nonzero byte reads as true here too, while the setter below stores a plain 0.
    r.Bytes()[1553] = 7;
    EXPECT_TRUE(r.LocalAnsiColorOff());
    r.SetLocalAnsiColorOff(false);
    EXPECT_EQ(r.Bytes()[1553], 0);
}

TEST(DoorInfoAccessors, ToggleTurnsAnyTrueValueIntoZero) {
    DoorInfoRecord r;
    // Flipping just the lowest bit would turn 2 into 3, which still reads as true. The toggle has
    // to go by the truth value: 2 becomes 0, and 0 becomes 1.
    r.Bytes()[754] = 2;
    r.ToggleFlagS();
    EXPECT_EQ(r.Bytes()[754], 0);
    r.ToggleFlagS();
    EXPECT_EQ(r.Bytes()[754], 1);
    r.Bytes()[756] = 0xFF;
    r.ToggleStatusLineOn();
    EXPECT_EQ(r.Bytes()[756], 0);
}

// --- directory sets selected by DirSetIndex ---

TEST(DirSets, EntriesBeyondTheRecordAreEmptyDirectories) {
    struct Case {
        bool text;
        std::size_t k;
        long offset;  // -1: beyond the record
    };
    // The two lists share one grid, since DoorDirs starts five entries after TextDirs. Entry 86 of
    // TextDirs and entry 81 of DoorDirs therefore both begin at 9889, and the next one, at 9950,
    // is refused for both.
    const Case cases[] = {
        {true, 0, 4643},        {true, 5, 4643 + 305},  // past the five sets: whatever follows
        {true, 86, 4643 + 61 * 86}, {true, 87, -1},
        {true, 255, -1},        {false, 0, 4948},
        {false, 81, 4948 + 61 * 81}, {false, 82, -1},
        {false, 255, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text ? "TextDirs " : "DoorDirs ") + std::to_string(c.k));
        NodeConfigRecord before;
        // The letter 'd' is 100 as a length byte, more than a directory entry can hold, so the
        // loop below puts a valid length of 60 at the start of each entry that fits whole. An
        // accepted index would then read as non-empty text.
        std::memset(before.Bytes(), 'd', before.Size());
        for (std::size_t at = 4643; at + 61 <= before.Size(); at += 61) before.Bytes()[at] = 60;
        NodeConfigRecord r = before;
        // Taken before the image is changed; the refused cases compare it with the empty string.
        const std::string got = c.text ? r.TextDirs(c.k) : r.DoorDirs(c.k);
        if (c.offset < 0) {
            EXPECT_EQ(got, "");
            // A setter with an index beyond the record must do nothing, neither write past the end
            // nor fall back to another entry.
            c.text ? r.SetTextDirs(c.k, "X:\\NOWHERE") : r.SetDoorDirs(c.k, "X:\\NOWHERE");
            EXPECT_TRUE(Changed(before, r).empty());
        } else {
            // Writes a short text at the expected place, so the getter proves that it computes the
            // same offset.
            r.Bytes()[c.offset] = 2;
            r.Bytes()[c.offset + 1] = 'O';
            r.Bytes()[c.offset + 2] = 'K';
            EXPECT_EQ(c.text ? r.TextDirs(c.k) : r.DoorDirs(c.k), "OK");
        }
        const DropField* f = FindDropField(kNodeConfigFields, c.text ? "TextDirs" : "DoorDirs");
        // The table's offset function must draw the same line as the accessors, with -1 for an
        // entry beyond the record.
        EXPECT_EQ(DropFieldEntryOffset(kNodeConfigFields, *f, c.k), c.offset);
    }
}

TEST(DirSets, TheCallersIndexSelectsBothDirectories) {
    NodeConfigRecord config;
    DoorInfoRecord info;
    // The index counts from zero, so 2 selects the third entry in both lists.
    config.SetTextDirs(2, "C:\\BBS\\TEXT2");
    config.SetDoorDirs(2, "C:\\BBS\\DOORS2");
    info.SetDirSetIndex(2);
    EXPECT_EQ(SelectedTextDir(config, info), "C:\\BBS\\TEXT2");
    EXPECT_EQ(SelectedDoorDir(config, info), "C:\\BBS\\DOORS2");
    // Beyond the last usable entry of both lists, 86 and 81, so the two selections give empty
    // strings instead of stray bytes.
    info.SetDirSetIndex(200);
    EXPECT_EQ(SelectedTextDir(config, info), "");
    EXPECT_EQ(SelectedDoorDir(config, info), "");
}

TEST(DirSets, MacrosBeyondTwentyAreEmpty) {
    NodeConfigRecord r;
    std::memset(r.Bytes(), 'm', r.Size());
    // The limit here is the number of macros and not the end of the record: entry 20 would begin
    // at 2313 + 66 * 20 = 3633, well inside, and its bytes are letters that would read as text.
    EXPECT_EQ(r.SysopMacros(20), "");
    NodeConfigRecord before = r;
    r.SetSysopMacros(20, "nothing");
    EXPECT_TRUE(Changed(before, r).empty());
}

// --- the files ---

TEST(DropFiles, ReadAndWrittenBackUnchangedIsByteIdentical) {
    ScratchDir dir;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<uint8_t> info(DoorInfoRecord::kSize), config(NodeConfigRecord::kSize);
        // One generator fills both images in turn, so they hold different bytes.
        std::mt19937 gen(seed);
        for (auto& b : info) b = static_cast<uint8_t>(gen());
        for (auto& b : config) b = static_cast<uint8_t>(gen());
        WriteBytes(dir / "SXDOOR.1", info);
        WriteBytes(dir / "CONFIG.1", config);

        DoorInfoRecord d;
        NodeConfigRecord n;
        // The names differ in case from the files on disk, so the lookup must ignore case as DOS
        // does.
        ASSERT_EQ(ReadDoorInfo(dir / "sxdoor.1", d), 0);
        ASSERT_EQ(ReadNodeConfig(dir / "Config.1", n), 0);
        // Written under new names, so the comparison cannot succeed by reading the untouched
        // originals.
        ASSERT_EQ(WriteDoorInfo(dir / "SXDOOR.2", d), 0);
        ASSERT_EQ(WriteNodeConfig(dir / "CONFIG.2", n), 0);
        // Random bytes include lengths beyond a field and booleans other than 0 and 1. Equal files
        // show that reading and writing keep such values and do not tidy them.
        EXPECT_EQ(FileBytes(dir / "SXDOOR.2"), info);
        EXPECT_EQ(FileBytes(dir / "CONFIG.2"), config);
    }
}

TEST(DropFiles, OnlyTheFirstRecordIsReadAndWritingCutsTheFile) {
    ScratchDir dir;
    // A hundred bytes more than one record, which the read must accept and ignore.
    std::vector<uint8_t> bytes(DoorInfoRecord::kSize + 100, 0);
    // The length byte of UserName, which is the first field of the record.
    bytes[0] = 3;
    bytes[1] = 'A';
    bytes[2] = 'n';
    bytes[3] = 'n';
    WriteBytes(dir / "SXDOOR.1", bytes);
    DoorInfoRecord d;
    ASSERT_EQ(ReadDoorInfo(dir / "SXDOOR.1", d), 0);
    EXPECT_EQ(d.UserName(), "Ann");
    ASSERT_EQ(WriteDoorInfo(dir / "SXDOOR.1", d), 0);
    // Writing back to the same name drops the hundred extra bytes.
    EXPECT_EQ(FileBytes(dir / "SXDOOR.1").size(), DoorInfoRecord::kSize);
}

TEST(DropFiles, FailuresGiveTheErrorAndTheStep) {
    ScratchDir dir;
    // One byte short of a record: the open succeeds and the read fails, which separates the two
    // steps.
    WriteBytes(dir / "SXDOOR.1", std::vector<uint8_t>(DoorInfoRecord::kSize - 1, 0));
    WriteBytes(dir / "CONFIG.1", std::vector<uint8_t>(NodeConfigRecord::kSize, 0));
    // Used after the loop, where the read must succeed without write permission.
    fs::permissions(dir / "CONFIG.1", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        std::string name;
        bool info;
        int code;
        std::string step;
    };
    const Case cases[] = {
        {dir / "SXDOOR.1", true, platform::kRunReadPastEof, "read"},
        {dir / "SXDOOR.9", true, platform::kDosFileNotFound, "open"},
        {dir / "nodir/SXDOOR.1", true, platform::kDosPathNotFound, "open"},
        {dir / ".", false, platform::kDosAccessDenied, "open"},  // a directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorInfoRecord d;
        NodeConfigRecord n;
        // Starts as null so that a failure which does not report its step is noticed.
        const char* step = nullptr;
        EXPECT_EQ(c.info ? ReadDoorInfo(c.name, d, &step) : ReadNodeConfig(c.name, n, &step), c.code);
        // Stops the test first, because building a string from a null pointer is undefined.
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(std::string(step), c.step);
    }
    // The door only reads them: a read-only file is read.
    NodeConfigRecord readOnly;
    EXPECT_EQ(ReadNodeConfig(dir / "CONFIG.1", readOnly), 0);
    const char* step = nullptr;
    // The directory does not exist, so the write fails at its first step, before any byte of the
    // record goes out.
    EXPECT_EQ(WriteDoorInfo(dir / "nodir/SXDOOR.1", DoorInfoRecord{}, &step), platform::kDosPathNotFound);
    EXPECT_EQ(std::string(step), "create");
}

}  // namespace
