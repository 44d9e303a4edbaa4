// The value rules of the drop-file fields as the dropfile tool and the tests
// set them by name: what fits is stored, what does not leaves the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/drop_files.h"

namespace {

// Runs the drop-file field functions against two tables, kDoorInfoFields and kNodeConfigFields.
// The first test finds a field by name, parses a text into a scratch record, then either formats
// it back or checks that the record is unchanged. The second formats records full of 0xFF and
// checks that texts stay within their field. Each case has its own record, so their order does not
// matter.
TEST(DropFieldValues, ParseRejectsWhatDoesNotFitAndLeavesTheRecord) {
    struct Case {
        const DropFieldTable* table;
        const char* field;
        // Element of a repeated field; a single field such as UserName takes only 0.
        std::size_t index;
        const char* value;
        bool ok;
        // May differ from value: "$18" is read as hexadecimal and comes back as "24".
        const char* shown;  // FormatDropField afterwards, when ok
    };
    // Many cases stand in pairs across a limit: 30 and 31 characters, 255 and 256, index 19 and
    // 20.
    const Case cases[] = {
        {&kDoorInfoFields, "UserName", 0, "Ann Smith", true, "Ann Smith"},
        {&kDoorInfoFields, "UserName", 0, "123456789012345678901234567890", true, "123456789012345678901234567890"},
        {&kDoorInfoFields, "UserName", 0, "1234567890123456789012345678901", false, nullptr},
        {&kDoorInfoFields, "TerminalType", 0, "ANSI", false, nullptr},
        {&kDoorInfoFields, "ScreenLines", 0, "255", true, "255"},
        {&kDoorInfoFields, "ScreenLines", 0, "256", false, nullptr},
        {&kDoorInfoFields, "ScreenLines", 0, "-1", false, nullptr},
        {&kDoorInfoFields, "ScreenLines", 0, "$18", true, "24"},
        {&kDoorInfoFields, "ScreenLines", 0, "24x", false, nullptr},
        {&kDoorInfoFields, "ScreenLines", 0, "", false, nullptr},
        {&kDoorInfoFields, "LocalSession", 0, "2", true, "2"},
        {&kDoorInfoFields, "SecondsLeft", 0, "-2147483648", true, "-2147483648"},
        {&kDoorInfoFields, "SecondsLeft", 0, "2147483648", false, nullptr},
        {&kDoorInfoFields, "UploadAmount", 0, "1536.25", true, "1536.25"},
        {&kDoorInfoFields, "UploadAmount", 0, "1e400", false, nullptr},
        {&kDoorInfoFields, "UploadAmount", 0, "nan", false, nullptr},
        {&kDoorInfoFields, "UploadAmount", 0, "12 ", false, nullptr},
        {&kNodeConfigFields, "StatusTextColor", 0, "15", true, "15"},
        {&kNodeConfigFields, "StatusTextColor", 0, "16", false, nullptr},
        {&kNodeConfigFields, "TextDirs", 4, "C:\\TEXT", true, "C:\\TEXT"},
        {&kNodeConfigFields, "TextDirs", 87, "C:\\TEXT", false, nullptr},
        {&kNodeConfigFields, "TextDirs", 9, "C:\\TEXT", true, "C:\\TEXT"},
        {&kNodeConfigFields, "SysopMacros", 19, "bye", true, "bye"},
        {&kNodeConfigFields, "SysopMacros", 20, "bye", false, nullptr},
        {&kDoorInfoFields, "UserName", 1, "Ann", false, nullptr},
        {&kNodeConfigFields, "ComBaseText", 0, "$03F8", true, "$03F8"},
        {&kNodeConfigFields, "ComBaseText", 0, "$0003F8", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        const DropField* f = FindDropField(*c.table, c.field);
        // An ASSERT, since f is dereferenced below; a misspelt field name ends the whole test
        // here.
        ASSERT_NE(f, nullptr);
        // The filler is not zero, so a refused value that still cleared some bytes would show in
        // the comparison.
        std::vector<uint8_t> record(c.table->recordSize, 0x11);
        const std::vector<uint8_t> before = record;
        std::string error;
        EXPECT_EQ(ParseDropField(*c.table, record.data(), *f, c.index, c.value, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(FormatDropField(*c.table, record.data(), *f, c.index), c.shown);
        } else {
            EXPECT_FALSE(error.empty());
            // Compares the whole record, so a partial store or a write into a neighbouring field
            // fails too.
            EXPECT_EQ(record, before);
        }
    }
}

TEST(DropFieldValues, FormattingACorruptRecordStaysInside) {
    // Every byte 0xFF: each text's length byte points far past its field.
    for (const DropFieldTable* t : {&kDoorInfoFields, &kNodeConfigFields}) {
        std::vector<uint8_t> record(t->recordSize, 0xFF);
        for (std::size_t i = 0; i < t->fieldCount; ++i) {
            const DropField& f = t->fields[i];
            // Runs past the end of the repeated fields too: SysopMacros, for one, ends at index
            // 19.
            for (std::size_t k = 0; k < 100; ++k) {
                const std::string v = FormatDropField(*t, record.data(), f, k);
                if (f.type == DropFieldType::kText) {
                    // The width includes the length byte, so one less is left for characters,
                    // however large the 0xFF length claims to be.
                    EXPECT_LE(v.size(), f.width - 1u);
                }
            }
        }
    }
}

}  // namespace
