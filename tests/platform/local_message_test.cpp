// What reaches the sysop's terminal on standard error when the door runs
// headless: text from files shown, never obeyed.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/visible_text.h"
#include "platform/screen/local_message.h"

namespace {

using platform::VisibleText;

struct VisibleCase {
    // Becomes the suffix of the generated test's name, so each must be unique and hold only
    // letters, digits or underscores.
    const char* name;
    // Strings with their own length, so that a zero byte inside the text does not end it.
    std::string in, out;
};

class VisibleTextTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsControlBytesAsEscapes) { EXPECT_EQ(VisibleText(GetParam().in), GetParam().out); }

// C2 9B is well-formed UTF-8 but decodes to the control U+009B, so both its bytes are escaped,
// while C3 BC passes. A backslash already in the text is not doubled. Literals are split where a
// hex digit follows an escape, which would otherwise absorb it.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleTextTest,
    ::testing::Values(
        VisibleCase{"PlainPath", "C:\\BBS\\DROP\\SXDOOR.1", "C:\\BBS\\DROP\\SXDOOR.1"},
        VisibleCase{"ClearScreen", "C:\\\x1b[2J", "C:\\\\x1b[2J"},
        VisibleCase{"TitleOsc", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        VisibleCase{"TabNewlineAndDelete", "a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
        VisibleCase{"NulInside", std::string("a\0b", 3), "a\\x00b"},
        VisibleCase{"Utf8Passes", "/srv/b\xc3\xbc" "cher", "/srv/b\xc3\xbc" "cher"},
        VisibleCase{"C1CsiAsUtf8", "x\xc2\x9b" "2J", "x\\xc2\\x9b2J"},
        VisibleCase{"C1CsiAsRawByte", "x\x9b" "2J", "x\\x9b2J"},
        VisibleCase{"TruncatedUtf8", "end\xc3", "end\\xc3"},
        VisibleCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        VisibleCase{"MessageSquare", "\xfe File Not Found", "\u25A0 File Not Found"}),
    [](const ::testing::TestParamInfo<VisibleCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
