/*
 * Checks the conversions between text and numbers, the padding and upper-casing helpers, and the
 * length-prefixed string type at their limits. Number parsing and padding run from tables, one
 * named test per row; the rest are plain tests. A common thread is that too much input is cut
 * without an error: padding stops at a greatest width, and a counted string keeps what fits its
 * capacity. Parsing differs, since bad text gives 0 and raises a flag.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/counted_string.h"
#include "core/strings.h"
#include "support/case_name.h"

namespace {

struct StrToIntCase {
    const char* text;
    int32_t value;
    bool error;
};

class StrToIntTest : public ::testing::TestWithParam<StrToIntCase> {};

TEST_P(StrToIntTest, ValueAndErrorFlag) {
    const StrToIntCase& c = GetParam();
    bool error = !c.error;  // must be written either way
    EXPECT_EQ(StrToInt(c.text, &error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
}

// Decimal text must fit a signed 32-bit number, while hex may fill all 32 bits and is then taken
// as signed: $FFFFFFFF is -1, and with a minus in front it is 1. Blanks may lead but not trail,
// and the sign comes before the $.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntTest,
    ::testing::Values(StrToIntCase{"12", 12, false}, StrToIntCase{" +7", 7, false},
                      StrToIntCase{"-3", -3, false}, StrToIntCase{"$0A", 10, false},
                      StrToIntCase{"$ff", 255, false}, StrToIntCase{"", 0, true},
                      StrToIntCase{"   ", 0, true}, StrToIntCase{"-", 0, true},
                      StrToIntCase{"$", 0, true}, StrToIntCase{"1x", 0, true},
                      StrToIntCase{"7 ", 0, true}, StrToIntCase{"+-3", 0, true},
                      StrToIntCase{"$fg", 0, true}, StrToIntCase{"2147483647", INT32_MAX, false},
                      StrToIntCase{"2147483648", 0, true}, StrToIntCase{"-2147483648", INT32_MIN, false},
                      StrToIntCase{"-2147483649", 0, true}, StrToIntCase{"99999999999999999999", 0, true},
                      StrToIntCase{"$FFFFFFFF", -1, false}, StrToIntCase{"$100000000", 0, true},
                      StrToIntCase{"007", 7, false}, StrToIntCase{"-$0A", -10, false},
                      StrToIntCase{" +$ff", 255, false}, StrToIntCase{"-$", 0, true},
                      StrToIntCase{"$-5", 0, true}, StrToIntCase{"-$FFFFFFFF", 1, false}),
    [](const auto& testCase) { return "Text" + support::SpelledName(testCase.param.text); });

TEST(StrToInt, ErrorFlagMayBeLeftOut) {
    EXPECT_EQ(StrToInt("42"), 42);
    // Without the flag, bad text cannot be told from a real zero.
    EXPECT_EQ(StrToInt("x"), 0);
}

TEST(IntToStr, SignedRange) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-5), "-5");
    EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

struct PadCase {
    const char* text;
    int width;
    std::string left;
    std::string right;
};

class PadTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadTest, FieldOfExactWidth) {
    const PadCase& c = GetParam();
    EXPECT_EQ(PadLeft(c.text, c.width), c.left);
    EXPECT_EQ(PadRight(c.text, c.width), c.right);
}

// Widths stop at 50: asking for 60 also gives 49 blanks and the x. Text that is too long keeps its
// first characters on either side, and a negative width counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Widths, PadTest,
    ::testing::Values(PadCase{"abc", 0, "", ""}, PadCase{"abc", 3, "abc", "abc"},
                      PadCase{"ab", 3, " ab", "ab "}, PadCase{"abcdef", 3, "abc", "abc"},
                      PadCase{"x", 50, std::string(49, ' ') + "x", "x" + std::string(49, ' ')},
                      PadCase{"x", 60, std::string(49, ' ') + "x", "x" + std::string(49, ' ')},
                      PadCase{"", 2, "  ", "  "}, PadCase{"abc", -1, "", ""}),
    [](const auto& testCase) {
        // The width is part of the name because the same text occurs in several rows, and test
        // names in a suite must differ.
        return support::SpelledName(testCase.param.text) + "_Width" + support::SpelledName(std::to_string(testCase.param.width));
    });

TEST(UpperCase, OnlyAsciiLettersChange) {
    // The signs at the end are the direct neighbours of the letter ranges, where a comparison off
    // by one would show.
    EXPECT_EQ(UpperCase("abc XYZ 019 {`@[}"), "ABC XYZ 019 {`@[}");
    // Bytes of the DOS code page (here CP437 a-umlaut and e-acute) stay.
    EXPECT_EQ(UpperCase("\x84\x82z"), "\x84\x82Z");
    EXPECT_EQ(UpperCase(""), "");
}

TEST(CountedString, AssignCutsAtCapacity) {
    CountedString<30> name(std::string(40, 'n'));
    EXPECT_EQ(name.Length(), 30u);
    // Byte 0 holds the length, so the type takes one byte more than its capacity.
    EXPECT_EQ(name.Bytes()[0], 30);
    EXPECT_EQ(CountedString<30>::ByteSize(), 31u);

    String255 big(std::string(300, 'b'));
    EXPECT_EQ(big.Length(), 255u);
    EXPECT_EQ(big.View(), std::string(255, 'b'));
}

TEST(CountedString, JoinCutsAt255) {
    String255 a(std::string(200, 'a'));
    CountedString<80> b(std::string(80, 'b'));
    // 200 and 80 make 280, so 55 of the b's remain.
    String255 joined = a + b;
    EXPECT_EQ(joined.Length(), 255u);
    EXPECT_EQ(joined.View(), std::string(200, 'a') + std::string(55, 'b'));

    EXPECT_EQ((a + std::string(100, 'c')).Length(), 255u);
    EXPECT_EQ((CountedString<10>("C:\\BBS") + std::string_view("\\X")).View(), "C:\\BBS\\X");
}

TEST(CountedString, AppendStopsAtCapacity) {
    CountedString<5> s("abc");
    s.Append("defg");
    EXPECT_EQ(s.View(), "abcde");
    s.Append('z');
    EXPECT_EQ(s.View(), "abcde");
    s.SetLength(2);
    EXPECT_EQ(s.View(), "ab");
}

TEST(CountedString, ALengthByteAboveTheCapacityReadsOnlyItsOwnBytes) {
    CountedString<5> s("abcde");
    s.Bytes()[0] = 200;  // as a corrupt image read from a file would hold
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_EQ(s.View(), "abcde");
    s.Append("xyz");
    EXPECT_EQ(s.View(), "abcde");
    // A join is not held to the capacity of its left side: five characters plus one give six.
    EXPECT_EQ((s + std::string_view("!")).View(), "abcde!");
}

}  // namespace
