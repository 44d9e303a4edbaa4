// The file display with its More and pause prompts, through the key routine:
// what the caller receives for files of every shape, page lengths and
// answers, and what the local screen keeps.
#include "door/input/file_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "door/input/color_write.h"
#include "support/case_name.h"
#include "door_input_fixture.h"

namespace door_input_test {
namespace {

const std::string kMore = "(Pause)...More(Y/n/ns)? ";
const std::string kPause = "(Pause)...Space to Resume: ";

std::string Lines(int from, int to, const std::string& end = "\r\n") {
    std::string s;
    for (int i = from; i <= to; ++i) s += "L" + std::to_string(i) + end;
    return s;
}

// The caller's bytes without the colour sequences and with every erased
// character (back, space, back: the prompts and answers wiped) taken out
// with what it erased, so that what is left is what the caller still sees.
std::string Seen(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b') {
            while (i < bytes.size() && !(bytes[i] >= 'A' && bytes[i] <= 'z' && bytes[i] != '[')) ++i;
            continue;
        }
        if (bytes.compare(i, 3, "\b \b") == 0) {
            if (!out.empty()) out.pop_back();
            i += 2;
            continue;
        }
        out += bytes[i];
    }
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class FileDisplay : public DoorInputTest {
protected:
    void SetUp() override {
        DoorInputTest::SetUp();
        ResetFileDisplay();
        info_.SetTerminalType("ASC");  // plain text: what is shown is what was in the file
        info_.SetScreenLines(24);
    }
    std::string Show(const std::string& bytes, const std::string& typed = "") {
        const std::string path = (dir_ / "SCREEN.TXT").string();
        std::ofstream(path, std::ios::binary) << bytes;
        if (!typed.empty()) Type(typed);
        DoorDisplayFile(path, false);
        return Caller();
    }
};

struct DisplayCase {
    const char* name;
    std::string file;
    uint8_t screenLines;
    std::string typed;  // the caller's keys, typed ahead
    std::string seen;   // what the caller still sees afterwards
    int prompts;        // More prompts shown
};

TEST_F(FileDisplay, PagesAndAnswers) {
    const std::string fifteen = Lines(1, 15);
    const DisplayCase cases[] = {
        {"EmptyFileIsOneEmptyLine", "", 24, "", "\r\n", 0},
        // Lines from a Linux editor reach the caller with CR LF.
        {"LfOnlyLinesAreLines", "a\nb\nc\n", 24, "", "a\r\nb\r\nc\r\n", 0},
        // A full line of 255 has no room for its line end.
        {"LongLfLineShowsItsFirst255", std::string(300, 'x') + "\nnext\n", 24, "", std::string(255, 'x') + "next\r\n", 0},
        {"LfOnlyLinesArePaged", Lines(1, 7, "\n"), 5, "\r", Lines(1, 7), 1},
        {"TextAfterCtrlZIsNotShown", "shown\r\n\x1A" "hidden\r\n", 24, "", "shown\r\n", 0},
        {"ScreenLinesZeroPromptsAfterEveryLine", Lines(1, 3), 0, "\r\r\r", Lines(1, 3), 3},
        // With pages under ten lines the Ctrl-C look never comes: the
        // Ctrl-C waits for the More prompt, which ignores it.
        {"ShortPagesNeverLookForCtrlC", Lines(1, 12), 5, "\x03\r\r", Lines(1, 12), 2},
        {"CtrlCStopsFromTheTenthLine", fifteen, 24, "\x03", Lines(1, 10), 0},
        // Taken on the line that fills the page, the Ctrl-C is overruled by
        // the More prompt that follows on the same line.
        {"CtrlCOnThePageFillingLineDoesNotStop", fifteen, 10, "\x03\r", fifteen, 1},
        {"AnswerNStops", fifteen, 5, "n\r", Lines(1, 5), 1},
        {"AnswerNInCapitals", fifteen, 5, "N\r", Lines(1, 5), 1},
        {"AnswerYAndEnterGoOn", fifteen, 5, "y\r\rY\r", fifteen, 3},
        {"AnswerNsShowsTheRestWithoutPrompts", fifteen, 5, "ns\r", fifteen, 1},
    };
    Start();
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session.DoorInfo.SetScreenLines(c.screenLines);
        const std::string sent = Show(c.file, c.typed);
        EXPECT_EQ(Seen(sent), c.seen);
        EXPECT_EQ(Count(sent, kMore), c.prompts);
        EXPECT_FALSE(PortInputWaiting(Session.Port)) << "a key typed ahead was not used";
        Type("");
        while (PortInputWaiting(Session.Port)) {
            char dropped;
            PortReadChar(Session.Port, dropped);
        }
    }
}

TEST_F(FileDisplay, ClsAndAnsiClearCountDifferently) {
    Start();
    Session.DoorInfo.SetScreenLines(5);
    // "@CLS@" on line 5 starts the page again: the prompt comes after line 9
    // (the clear line and four more). An ESC[2J is only text to the count.
    std::string sent = Show(Lines(1, 4) + "@CLS@\r\n" + Lines(6, 9), "\r");
    EXPECT_EQ(sent.find(kMore), sent.find("L9\r\n") + 4) << Seen(sent);
    sent = Show(Lines(1, 4) + "\x1b[2J\r\n" + Lines(6, 9), "\r");
    EXPECT_EQ(sent.find(kMore), sent.find("\x1b[2J\r\n") + 6) << Seen(sent);
}

TEST_F(FileDisplay, LocalCtrlCStopsToo) {
    Start();
    Session.DoorInfo.SetScreenLines(24);
    platform::KeyQueuePush(3);
    EXPECT_EQ(Seen(Show(Lines(1, 15))), Lines(1, 10));
}

TEST_F(FileDisplay, MissingFileShowsNothing) {
    Start();
    DoorDisplayFile((dir_ / "NOPE.TXT").string(), false);
    EXPECT_EQ(Caller(), "");
}

TEST_F(FileDisplay, ReadOnlyScreenFileIsShown) {
    Start();
    const std::string path = (dir_ / "RO.TXT").string();
    std::ofstream(path, std::ios::binary) << "read only\r\n";
    chmod(path.c_str(), 0444);
    DoorDisplayFile(path, false);
    EXPECT_EQ(Caller(), "read only\r\n");
}

TEST_F(FileDisplay, PauseWaitsForSpaceAndIsErased) {
    Start();
    // Keys other than Space and Enter are ignored and not echoed.
    Type("xq ");
    DoorWriteColor("before\x01" "after");
    const std::string sent = Caller();
    EXPECT_NE(sent.find(kPause), std::string::npos);
    EXPECT_EQ(Count(sent, "\b \b \b \b"), 27);  // each erased character, as the caller gets it
    EXPECT_EQ(Seen(sent), "beforeafter");
    EXPECT_EQ(Trimmed(ScreenRow(3)), "beforeafter");
    EXPECT_EQ(Session.LineCount, 0);
}

TEST_F(FileDisplay, MorePromptAndAnswerAreErased) {
    Start();
    Session.DoorInfo.SetScreenLines(1);
    const std::string sent = Show("one\r\ntwo\r\n", "ns\r");
    // The prompt's 24 characters and the answer's 2.
    EXPECT_EQ(Count(sent, "\b \b \b \b"), 26);
    EXPECT_EQ(Seen(sent), "one\r\ntwo\r\n");
    EXPECT_EQ(Trimmed(ScreenRow(3)), "one");
    EXPECT_EQ(Trimmed(ScreenRow(4)), "two");
}

// Between the prompts the display's look for Ctrl-C is a poll of the key
// routine: a long file shown non-stop still ends with the session, wherever
// it has got to, and the record is written back.
struct DisplayEndCase {
    const char* name;
    void (*cause)(std::shared_ptr<platform::MemoryLineEnd>& line);
    bool carrierLost;
};
void PrintTo(const DisplayEndCase& c, std::ostream* os) { *os << c.name; }

class DisplayEnd : public FileDisplay, public ::testing::WithParamInterface<DisplayEndCase> {};

TEST_P(DisplayEnd, TheSessionEndsWhileALongFileShowsNonStop) {
    const DisplayEndCase& c = GetParam();
    Start();
    const std::string path = (dir_ / "LONG.TXT").string();
    std::ofstream(path, std::ios::binary) << Lines(1, 2000);
    EXPECT_EXIT(
        {
            c.cause(line_);
            DoorDisplayFile(path, true);
            std::exit(3);  // not reached: the display never gets to its end
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(WrittenBack().CarrierLost(), c.carrierLost);
}

constexpr uint8_t kAltH = 0x23;

INSTANTIATE_TEST_SUITE_P(
    FileDisplay, DisplayEnd,
    ::testing::Values(DisplayEndCase{"CarrierLost", [](auto& line) { line->HangUp(); }, true},
                      DisplayEndCase{"TimeUsedUp", [](auto&) { gNow += Ticks(4000); }, false},
                      DisplayEndCase{"SysopHangsUp", [](auto&) { platform::KeyQueuePushExtended(kAltH); }, false}),
    support::CaseName());

TEST(SplitWords, WordsOfAnAnswer) {
    struct Case {
        const char* name;
        const char* text;
        bool upper;
        const char* first;
        int further;
        const char* last;
    } cases[] = {
        {"Empty", "", true, "", 0, ""},
        {"OneWordUpperCased", "ns", true, "NS", 0, ""},
        {"SpacesAround", "  y  n ", false, "y", 1, "n"},
        {"KeptAsTyped", "Yes no", false, "Yes", 1, "no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitWords(c.text, c.upper);
        EXPECT_EQ(::FileDisplay.AnswerWords.First.Str(), c.first);
        EXPECT_EQ(::FileDisplay.AnswerWords.Count, c.further);
        if (c.further) {
            EXPECT_EQ(::FileDisplay.AnswerWords.Further[static_cast<std::size_t>(c.further - 1)].Str(), c.last);
        }
    }
    // Past the twentieth further word nothing more is kept.
    std::string many = "first";
    for (int i = 1; i <= 25; ++i) many += " w" + std::to_string(i);
    SplitWords(many, false);
    EXPECT_EQ(::FileDisplay.AnswerWords.Count, 20);
    EXPECT_EQ(::FileDisplay.AnswerWords.Further[19].Str(), "w20");
}

}  // namespace
}  // namespace door_input_test
