// The colour-code writer, end to end: what the caller receives (read from
// the far end of an in-memory line behind the serial card), what the capture
// file receives, and what the local screen shows.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "comm/port.h"
#include "comm/serial_init.h"
#include "door/input/color_write.h"
#include "door/output/ansi_interpreter.h"
#include "door/output/color_writer.h"
#include "door/session/drop_files.h"
#include "door/session/session_state.h"
#include "platform/bios/ticks.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/files.h"
#include "platform/pc/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/video_memory.h"
#include "support/case_name.h"
#include "support/heap_testing.h"
#include "support/machine_control.h"
#include "support/memory_line.h"
#include "support/scratch_dir.h"
#include "support/ticks_testing.h"
#include "video/video_writer.h"

namespace {

// '~' stands for ESC in the tables.
std::string Esc(std::string s) {
    // The string is taken by value, so the caller's literal stays as it is. Every tilde is turned
    // into ESC, one byte for one, which means a table entry that goes through here cannot ask for
    // a real tilde.
    for (auto& c : s)
        if (c == '~') c = '\x1b';
    return s;
}

// Picks the entry point a case drives. The switch in the parameterised test maps each value to one
// door call, so a new value needs a branch there too.
enum class Call { Color, ColorLn, Write, WriteLn, Backspace };

// A run of cells on one row, counted from 1 on the whole screen and not inside the window: with
// the status line on, the first line of the window is row 3. Blanks at the end of the text count,
// so "hi " also proves that the cell after the word is empty. The attribute, when given, must hold
// for every cell of the run.
struct Cells {
    int row, col;
    std::string text;
    int attr = -1;  // -1: not looked at
};

// One row of the table. The rows use designated initialisers, which must follow the order of
// declaration here, so moving a field breaks the rows that name it. A field left out keeps its
// default, and the defaults of the expected fields differ: some mean "not looked at", while the
// caller and capture texts are compared in every case.
struct WriterCase {
    const char* name;
    Call call = Call::Color;
    // For Backspace the first character is turned into a number by subtracting '0', so "2" gives 2
    // and only counts from 0 to 9 can be written.
    std::string input;   // the text, or for Backspace the count as a digit
    // set-up
    const char* mode = "ANS";
    // The background digit the writer takes the caller to have at the start. A code that names the
    // same digit sends no background again: in "@X17@X17" the second code adds only the foreground
    // bytes.
    char lastBackground = 0;
    uint8_t attr = 0x07;
    // Both are positions on the whole screen. With the status line on, Prepare takes two rows off
    // y for the console, whose window starts at row 3.
    uint8_t x = 1, y = 1;        // tracked cursor, console cursor put there too
    std::string before = "";     // drawn with DoorWriteColor first (not checked)
    bool statusLine = false;
    bool localSession = false;
    bool captureOn = true;
    bool prefill = false;        // the screen full of 'x'
    bool colourOff = false;      // LocalAnsiColorOff
    // Starts away from zero so that a reset can be told from a count nobody touched: @cls@ must
    // bring it to 0, an ANSI clear must leave 5.
    uint8_t lineCount = 5;       // the file display's page count before
    // expected
    std::string caller = "";
    // Compared even when capture is off; the file must then be empty. It differs from the caller's
    // text where a backspace is sent: the caller gets "\b \b" for each "\b", the file gets the
    // single byte.
    std::string capture = "";    // with capture on
    // An empty list leaves the screen unchecked.
    std::vector<Cells> cells = {};
    int attrAfter = -1;
    int lastWriteLen = -1;
    // Zero can serve as the mark here because columns and rows start at 1.
    int xAfter = 0, yAfter = 0;  // 0: not looked at
    // Needs -1 as its mark because 0 is a value a case can expect, as the ASC session does. A
    // blank means the background was forgotten: a foreground from A to F causes that, so the next
    // code has to send its background again.
    int lastBackgroundAfter = -1;
    int lineCountAfter = -1;
};

// The longest text that gets through. A line end added to it is lost, and two more characters are
// cut off. It is defined above the table because the rows copy it while they are being
// initialised, and objects in one source file are initialised from top to bottom.
const std::string k255(255, 'x');

// How to read a row: "@X1E" is background 1, sent as ESC[0;34;44m, then foreground E, sent as
// ESC[1;33m, and leaves attribute 0x1E. Foregrounds 8 and 9 keep the remembered background, so in
// the foreground row ESC[0m comes back only from B on, after A has blanked it. For one backspace
// step the door writes "\b \b", which the capture file holds as it is; the caller gets each "\b"
// widened to three bytes, hence "\b \b \b \b" per step.
const WriterCase kCases[] = {
    // @X codes
    {.name = "AsciiSessionIgnoresColourCodes", .input = "@X1E", .mode = "ASC", .attr = 0x07,
     .attrAfter = 0x07, .lastWriteLen = 0, .xAfter = 1, .lastBackgroundAfter = 0},
    {.name = "LowerCaseX", .input = "@x1Ehi", .caller = Esc("~[0;34;44m~[1;33mhi"),
     .capture = Esc("~[0;34;44m~[1;33mhi"), .cells = {{1, 1, "hi", 0x1E}}, .attrAfter = 0x1E,
     .lastWriteLen = 2, .lastBackgroundAfter = ' '},
    {.name = "LowerCaseForegroundDoesNothing", .input = "@X1e", .caller = Esc("~[0;34;44m"),
     .capture = Esc("~[0;34;44m"), .attrAfter = 0x17, .lastWriteLen = 0, .lastBackgroundAfter = '1'},
    {.name = "SameBackgroundSentOnce", .input = "@X17@X17", .caller = Esc("~[0;34;44m~[37m~[37m"),
     .capture = Esc("~[0;34;44m~[37m~[37m"), .attrAfter = 0x17},
    {.name = "BrightForegroundForgetsBackground", .input = "@X1F@X1F",
     .caller = Esc("~[0;34;44m~[0;1m~[0;34;44m~[0;1m"), .capture = Esc("~[0;34;44m~[0;1m~[0;34;44m~[0;1m"),
     .attrAfter = 0x1F, .lastBackgroundAfter = ' '},
    {.name = "DarkGreyThenGreyKeepsCallersBold", .input = "@X08@X07", .caller = Esc("~[0m~[1;30m~[37m"),
     .capture = Esc("~[0m~[1;30m~[37m"), .attrAfter = 0x07},
    {.name = "BackgroundKeepsBlinkForegroundClearsIt", .input = "@X4A", .attr = 0x8E,
     .caller = Esc("~[0;34;41m~[1;32m"), .capture = Esc("~[0;34;41m~[1;32m"), .attrAfter = 0x4A},
    // Every row of the two colour tables: the bytes the caller gets and the
    // attribute each character is drawn with.
    {.name = "EveryBackground", .input = "@X00a@X10b@X20c@X30d@X40e@X50f@X60g@X70h",
     .caller = Esc("~[0m~[30ma~[0;34;44m~[30mb~[0;34;42m~[30mc~[0;34;46m~[30md~[0;34;41m~[30me"
                   "~[0;34;45m~[30mf~[0;34;43m~[30mg~[0;34;47m~[30mh"),
     .capture = Esc("~[0m~[30ma~[0;34;44m~[30mb~[0;34;42m~[30mc~[0;34;46m~[30md~[0;34;41m~[30me"
                    "~[0;34;45m~[30mf~[0;34;43m~[30mg~[0;34;47m~[30mh"),
     .cells = {{1, 1, "a", 0x00}, {1, 2, "b", 0x10}, {1, 3, "c", 0x20}, {1, 4, "d", 0x30},
               {1, 5, "e", 0x40}, {1, 6, "f", 0x50}, {1, 7, "g", 0x60}, {1, 8, "h", 0x70}},
     .attrAfter = 0x70, .lastWriteLen = 8, .lastBackgroundAfter = '7'},
    {.name = "EveryForeground", .input = "@X000@X011@X022@X033@X044@X055@X066@X077@X088@X099"
                                         "@X0AA@X0BB@X0CC@X0DD@X0EE@X0FF", .attr = 0x87,
     .caller = Esc("~[0m~[30m0~[34m1~[32m2~[36m3~[31m4~[35m5~[33m6~[37m7~[1;30m8~[1;34m9"
                   "~[1;32mA~[0m~[1;36mB~[0m~[1;31mC~[0m~[1;35mD~[0m~[1;33mE~[0m~[0;1mF"),
     .capture = Esc("~[0m~[30m0~[34m1~[32m2~[36m3~[31m4~[35m5~[33m6~[37m7~[1;30m8~[1;34m9"
                    "~[1;32mA~[0m~[1;36mB~[0m~[1;31mC~[0m~[1;35mD~[0m~[1;33mE~[0m~[0;1mF"),
     .cells = {{1, 1, "0", 0x00}, {1, 2, "1", 0x01}, {1, 3, "2", 0x02}, {1, 4, "3", 0x03},
               {1, 5, "4", 0x04}, {1, 6, "5", 0x05}, {1, 7, "6", 0x06}, {1, 8, "7", 0x07},
               {1, 9, "8", 0x08}, {1, 10, "9", 0x09}, {1, 11, "A", 0x0A}, {1, 12, "B", 0x0B},
               {1, 13, "C", 0x0C}, {1, 14, "D", 0x0D}, {1, 15, "E", 0x0E}, {1, 16, "F", 0x0F}},
     .attrAfter = 0x0F, .lastWriteLen = 16, .lastBackgroundAfter = ' '},
    {.name = "BackgroundOutsideTheTableIgnored", .input = "@X97", .lastBackground = '3', .attr = 0x37,
     .caller = Esc("~[37m"), .capture = Esc("~[37m"), .attrAfter = 0x37, .lastBackgroundAfter = '3'},
    // The remembered background outlives a screen clear.
    {.name = "ClsKeepsTheBackground", .input = "@X17@cls@@X17", .caller = Esc("~[0;34;44m~[37m~[2J~[H~[37m"),
     .capture = Esc("~[0;34;44m~[37m~[2J~[H~[37m"), .attrAfter = 0x17, .lastBackgroundAfter = '1'},
    {.name = "UnknownCodeCharactersConsumed", .input = "@Xylophone", .caller = "ophone", .capture = "ophone",
     .cells = {{1, 1, "ophone "}}, .attrAfter = 0x07, .lastWriteLen = 6, .xAfter = 7},
    {.name = "CodeCutShortKeepsItsBackground", .input = "ab@X1", .caller = Esc("ab~[0;34;44m"),
     .capture = Esc("ab~[0;34;44m"), .cells = {{1, 1, "ab "}}, .attrAfter = 0x17, .lastWriteLen = 2},
    {.name = "CodeCutAfterTheX", .input = "ab@X", .caller = "ab", .capture = "ab", .cells = {{1, 1, "ab "}},
     .lastWriteLen = 2, .xAfter = 3},
    {.name = "CodesDoNotCount", .input = "@X1Ehi@X17there",
     .caller = Esc("~[0;34;44m~[1;33mhi~[0;34;44m~[37mthere"),
     .capture = Esc("~[0;34;44m~[1;33mhi~[0;34;44m~[37mthere"), .cells = {{1, 1, "hi", 0x1E}, {1, 3, "there", 0x17}},
     .lastWriteLen = 7, .xAfter = 8},
    // word codes
    {.name = "WordUpperCased", .input = "me@home now", .caller = "me@HOME now", .capture = "me@HOME now",
     .cells = {{1, 1, "me@HOME now "}}, .lastWriteLen = 11, .xAfter = 12},
    {.name = "ClsClearsBothScreens", .input = "ab@cls@cd", .x = 10, .y = 7, .prefill = true,
     .caller = Esc("ab~[2J~[Hcd"), .capture = Esc("ab~[2J~[Hcd"),
     .cells = {{1, 1, "cd  "}, {7, 10, "   "}, {25, 1, "  "}}, .lastWriteLen = 4, .xAfter = 3, .yAfter = 1,
     .lineCountAfter = 0},
    {.name = "ClsBelowTheStatusLine", .input = "@CLS@", .x = 10, .y = 7, .statusLine = true, .prefill = true,
     .caller = Esc("~[2J~[H"), .capture = Esc("~[2J~[H"), .cells = {{1, 1, "xx"}, {3, 1, "  "}}, .xAfter = 1,
     .yAfter = 3},
    {.name = "ClsWithASpaceIsText", .input = "@CLS now", .prefill = true, .caller = "@CLS now",
     .capture = "@CLS now", .cells = {{1, 1, "@CLS nowx"}}, .lastWriteLen = 8},
    {.name = "FormatSuffixDropped", .input = "@NAME:A20@!", .caller = "@NAME@!", .capture = "@NAME@!",
     .cells = {{1, 1, "@NAME@! "}}, .lastWriteLen = 7},
    {.name = "FormatSuffixB", .input = "@name:b5@", .caller = "@NAME@", .capture = "@NAME@", .lastWriteLen = 6},
    {.name = "AtSignLast", .input = "end@", .caller = "end@", .capture = "end@", .cells = {{1, 1, "end@ "}},
     .lastWriteLen = 4},
    {.name = "WordToTheEnd", .input = "x@abc", .caller = "x@ABC", .capture = "x@ABC", .lastWriteLen = 5},
    // drawing
    // ANSI in colour texts (a shown file's art): the caller gets it as it
    // stands, the local screen carries it out from the tracked cursor, and
    // its characters are not counted as written.
    {.name = "AnsiColourInColourText", .input = Esc("~[1;31mab~[0;44mc"), .caller = Esc("~[1;31mab~[0;44mc"),
     .capture = Esc("~[1;31mab~[0;44mc"), .cells = {{1, 1, "ab", 0x0C}, {1, 3, "c", 0x17}}, .attrAfter = 0x17,
     .lastWriteLen = 3, .xAfter = 4, .yAfter = 1},
    {.name = "AnsiColourOffLocally", .input = Esc("~[1;31mab"), .colourOff = true, .caller = Esc("~[1;31mab"),
     .capture = Esc("~[1;31mab"), .cells = {{1, 1, "ab", 0x07}}, .attrAfter = 0x07, .xAfter = 3},
    {.name = "AnsiMovesSavesAndRestores", .input = Esc("ab~[5;10Hc~[sd~[3;1He~[uf~[2Ag~[3Ch~[Bi~[9Dj"),
     .x = 4, .y = 2, .prefill = true, .caller = Esc("ab~[5;10Hc~[sd~[3;1He~[uf~[2Ag~[3Ch~[Bi~[9Dj"), .capture = Esc("ab~[5;10Hc~[sd~[3;1He~[uf~[2Ag~[3Ch~[Bi~[9Dj"),
     .cells = {{2, 4, "abx"}, {5, 10, "cfx"}, {3, 1, "ex"}, {3, 12, "gxxxh"}, {4, 17, "i"}, {4, 9, "j"}},
     .lastWriteLen = 10, .xAfter = 10, .yAfter = 4},
    {.name = "AnsiBelowTheStatusLine", .input = Esc("~[1;1Ha~[2J~[3;2Hb"), .x = 5, .y = 9, .statusLine = true,
     .prefill = true, .caller = Esc("~[1;1Ha~[2J~[3;2Hb"), .capture = Esc("~[1;1Ha~[2J~[3;2Hb"), .cells = {{1, 1, "xx"}, {3, 1, " "}, {5, 2, "b"}},
     .xAfter = 3, .yAfter = 5},
    // A tracked cursor above the window (on the status line): the console
    // refuses the move there, and the tracked cursor follows the console's.
    {.name = "AnsiColourAboveTheWindowFollowsTheConsole", .input = Esc("~[1;31mab"), .x = 5, .y = 1,
     .statusLine = true, .caller = Esc("~[1;31mab"), .capture = Esc("~[1;31mab"), .cells = {{3, 1, "ab", 0x0C}},
     .xAfter = 3, .yAfter = 3},
    {.name = "AnsiEraseToEndOfLine", .input = Esc("ab~[Kc"), .x = 70, .y = 3, .prefill = true,
     .caller = Esc("ab~[Kc"), .capture = Esc("ab~[Kc"), .cells = {{3, 69, "xabc       "}, {4, 1, "x"}}, .xAfter = 73, .yAfter = 3},
    // A screen clear in a shown file does not restart the page: the caller's
    // lines are counted, not what clears them.
    {.name = "AnsiClearKeepsThePageCount", .input = Esc("ab~[2J~[Hcd"), .x = 10, .y = 7, .prefill = true,
     .caller = Esc("ab~[2J~[Hcd"), .capture = Esc("ab~[2J~[Hcd"), .cells = {{1, 1, "cd  "}, {7, 10, "   "}}, .lastWriteLen = 4, .xAfter = 3,
     .yAfter = 1, .lineCountAfter = 5},
    // What the interpreter does not know puts nothing on the local screen,
    // however many bytes it has; the caller still gets every one.
    {.name = "UnknownSequencesDroppedLocally", .input = Esc("a~[?25lb~[=7hc~[0 qd~(Be~[5tf"), .prefill = true,
     .caller = Esc("a~[?25lb~[=7hc~[0 qd~(Be~[5tf"), .capture = Esc("a~[?25lb~[=7hc~[0 qd~(Be~[5tf"), .cells = {{1, 1, "abcdefx"}}, .lastWriteLen = 6},
    {.name = "SequenceSplitOverTwoColourTexts", .input = Esc("1;32mx"), .before = Esc("~["),
     .caller = Esc("1;32mx"), .capture = Esc("1;32mx"), .cells = {{1, 1, "x", 0x0A}}, .xAfter = 2},
    {.name = "BackspaceInColourText", .input = "ab\bc", .caller = "ab\b \bc", .capture = "ab\bc",
     .cells = {{1, 1, "ac "}}, .xAfter = 3},
    {.name = "BackspaceAtColumn1StaysThere", .input = "\bz", .caller = "\b \bz", .capture = "\bz",
     .cells = {{1, 1, "z"}}, .xAfter = 2},
    {.name = "ColourLineEnd", .call = Call::ColorLn, .input = "hello", .x = 5, .y = 4, .caller = "hello\r\n",
     .capture = "hello\r\n", .cells = {{4, 5, "hello"}}, .xAfter = 1, .yAfter = 5},
    {.name = "WrapAtColumn80", .input = "abc", .x = 79, .y = 4, .caller = "abc", .capture = "abc",
     .cells = {{4, 79, "ab"}, {5, 1, "c "}}, .xAfter = 2, .yAfter = 5},
    {.name = "LineEndOnLastRowScrolls", .call = Call::ColorLn, .input = "last", .y = 25, .before = "",
     .prefill = true, .caller = "last\r\n", .capture = "last\r\n",
     .cells = {{23, 1, "xxxx"}, {24, 1, "lastx"}, {25, 1, "     "}}, .xAfter = 1, .yAfter = 25},
    {.name = "WrapOnLastRowScrollsOnce", .input = "ab", .x = 80, .y = 25, .prefill = true, .caller = "ab",
     .capture = "ab", .cells = {{23, 80, "x"}, {24, 80, "a"}, {25, 1, "b "}}, .xAfter = 2, .yAfter = 25},
    // Several lines in one colour text: the window scrolls once per line
    // that leaves the last row, wherever the console cursor was left.
    {.name = "MultiLineTextScrollsAtTheBottom", .input = "a\r\nb\r\nc", .y = 24, .caller = "a\r\nb\r\nc",
     .capture = "a\r\nb\r\nc", .cells = {{23, 1, "a "}, {24, 1, "b "}, {25, 1, "c "}}, .xAfter = 2,
     .yAfter = 25},
    {.name = "LocalSessionSendsNothing", .input = "@X1Ehi", .localSession = true,
     .capture = Esc("~[0;34;44m~[1;33mhi"), .cells = {{1, 1, "hi", 0x1E}}},
    {.name = "CaptureOffGetsNothing", .input = "hi", .captureOn = false, .caller = "hi", .capture = "",
     .cells = {{1, 1, "hi"}}},
    // plain writes
    {.name = "PlainWriteMovesTheCursorByAnsi", .call = Call::Write, .input = Esc("~[2;5Hx~[1;31my"),
     .caller = Esc("~[2;5Hx~[1;31my"), .capture = Esc("~[2;5Hx~[1;31my"),
     .cells = {{2, 5, "x", 0x07}, {2, 6, "y", 0x0C}}, .attrAfter = 0x0C, .xAfter = 7, .yAfter = 2},
    {.name = "PlainWriteBelowTheStatusLine", .call = Call::Write, .input = Esc("~[2;5Hx"), .statusLine = true,
     .caller = Esc("~[2;5Hx"), .capture = Esc("~[2;5Hx"), .cells = {{4, 5, "x"}}, .xAfter = 6, .yAfter = 4},
    {.name = "PlainBackspace", .call = Call::Write, .input = "ab\bc", .caller = "ab\b \bc", .capture = "ab\bc",
     .cells = {{1, 1, "ac "}}, .xAfter = 3, .yAfter = 1},
    {.name = "FormFeedReachesTheCaller", .call = Call::Write, .input = "\f!", .x = 9, .y = 9, .prefill = true,
     .caller = "\f!", .capture = "\f!", .cells = {{1, 1, "! "}, {9, 9, "  "}}, .xAfter = 2, .yAfter = 1},
    {.name = "PlainLine", .call = Call::WriteLn, .input = "hi", .caller = "hi\r\n", .capture = "hi\r\n",
     .xAfter = 1, .yAfter = 2},
    {.name = "LineOf255LosesItsLineEnd", .call = Call::WriteLn, .input = k255, .caller = k255, .capture = k255},
    {.name = "ColourLineOf255LosesItsLineEnd", .call = Call::ColorLn, .input = k255, .caller = k255,
     .capture = k255, .lastWriteLen = 255},
    {.name = "LongerTextCutTo255", .call = Call::Write, .input = k255 + "yz", .caller = k255, .capture = k255},
    // backspace
    {.name = "BackspaceErasesOnBothSides", .call = Call::Backspace, .input = "2", .before = "abc", .caller =
     "\b \b \b \b\b \b \b \b", .capture = "\b \b\b \b", .cells = {{1, 1, "a  "}}, .xAfter = 2, .yAfter = 1},
    {.name = "BackspaceZero", .call = Call::Backspace, .input = "0", .before = "abc", .cells = {{1, 1, "abc"}},
     .xAfter = 4},
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// Shared by the table cases and by the plain TEST_F tests further down. Those have no parameter,
// so they must not call GetParam and do their own set-up instead of calling Prepare.
class ColorWriter : public ::testing::TestWithParam<WriterCase> {
protected:
    // Builds the session from nothing for each test: machine, heap, screen, session state, then
    // the line and the port on it. A fatal failure in here skips the test body, but TearDown still
    // runs and has to cope with what is half built.
    void SetUp() override {
        platform::MachineReset();
        platform::HeapReset();
        platform::ConsoleInit();
        VideoInit();
        // The session and the interpreter are globals. Half an escape sequence left over from one
        // test would otherwise swallow the first characters of the next.
        ResetSessionState();
        ResetAnsiInterpreter();
        // The test keeps this end to read what was sent. It is attached before the serial layer is
        // reset and the port opened.
        line_ = platform::AttachMemoryLine(1);
        SerialLayerReset();
        PortOpenAsIs(Session.Port, 0, 1000, 1000);
        ASSERT_EQ(CommError, 0);
        ASSERT_NE(Session.Port, nullptr);
        // The process number separates processes that run at the same time, the counter separates
        // tests within one process: process 4711 gets names ending in 4711_1, 4711_2 and so on.
        dir_ = std::filesystem::temp_directory_path() /
               ("pelzo_cw_" + std::to_string(getpid()) + "_" + std::to_string(++serial_));
        std::error_code ec;  // a directory left by an earlier process of the same pid
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_);
        support::RemoveAtExit(dir_);
        capturePath_ = (dir_ / "SXCAP1.CAP").string();
    }
    // ctest runs every case as its own process at the same time: each needs
    // a directory of its own.
    static inline int serial_ = 0;
    // The port is closed before the session state is reset, because the state holds the only
    // pointer to it. A null port is skipped; the local session test leaves one behind on purpose.
    void TearDown() override {
        if (Session.Port) PortClose(Session.Port);
        ResetSessionState();
        std::filesystem::remove_all(dir_);
    }

    // Brings the session to the starting point of a case. The order matters: window and cursor
    // first, then the text drawn beforehand, then the capture file, so that neither the caller's
    // bytes nor the file contain anything from the set-up. It returns void because ASSERT_EQ can
    // only be used in such a function.
    void Prepare(const WriterCase& c) {
        // Copies three letters and the closing zero, so a mode must be at least three characters
        // long.
        std::memcpy(Session.TerminalMode, c.mode, 4);
        Session.DoorInfo.SetStatusLineOn(c.statusLine);
        Session.DoorInfo.SetLocalSession(c.localSession);
        Session.NodeConfig.SetLocalAnsiColorOff(c.colourOff ? 1 : 0);
        Session.LineCount = c.lineCount;
        // Fills the whole screen, the rows of the status line included, which lets a case show
        // that a clear inside the window left row 1 alone.
        if (c.prefill)
            for (int r = 1; r <= platform::kScreenRows; ++r)
                platform::ScreenFill(r, 1, platform::kScreenCols, 'x', 0x07);
        // Keeps rows 1 and 2 out of the console's reach; window row 1 is now screen row 3.
        if (c.statusLine) platform::ConWindow(1, 3, 80, 25);
        Session.BottomRow = 25;
        // Set after the fill, which has its own attribute, so the prefilled cells are 0x07
        // whatever the case starts with.
        platform::ConSetTextAttr(c.attr);
        Session.LastBackground = c.lastBackground;
        Session.LocalX = c.x;
        Session.LocalY = c.y;
        // The console counts inside its window: y 7 becomes window row 5 under a status line. A y
        // of 1 becomes -1, which the console refuses, and one case depends on that.
        platform::ConGotoXY(c.x, c.y - (c.statusLine ? 2 : 0));
        // Goes through the real writer, so it moves the cursor and can leave the interpreter in
        // the middle of a sequence. The split sequence case needs just that: ESC[ is drawn here
        // and "1;32mx" completes it.
        if (!c.before.empty()) DoorWriteColor(c.before);
        Caller();  // what the set-up sent is not the case's
        // The file is there either way: with capture off it must stay empty.
        ASSERT_EQ(platform::TextCreate(Session.CaptureFile, capturePath_), 0);
        // Tells the door that the file is open, and tells Capture that there is a file to close.
        Session.CaptureOpen = true;
        Session.DoorInfo.SetCaptureOn(c.captureOn);
    }

    // Everything the caller has received so far.
    std::string Caller() {
        // First the port's buffer is emptied, then the machine is polled so that bytes still in
        // the card can reach the line. Taking the bytes also removes them, so the next call
        // returns only what was sent after this one. A closed port is skipped.
        if (Session.Port) PortDrain(Session.Port, 100);
        for (int i = 0; i < 100; ++i) platform::MachinePoll();
        return line_->TakeSent();
    }

    std::string Capture() {
        // Can give the text only once, since it closes the file; a second call returns an empty
        // string. The close comes before the read so that text still buffered is on disk, and the
        // binary mode keeps CR and LF as they were written.
        if (!Session.CaptureOpen) return "";
        platform::TextClose(Session.CaptureFile);
        Session.CaptureOpen = false;
        std::ifstream in(capturePath_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::shared_ptr<platform::MemoryLineEnd> line_;
    std::filesystem::path dir_;
    std::string capturePath_;
};

// Reads the cells from the screen itself, so it shows what was really drawn whatever the tracked
// cursor says. It stays on one row and does not wrap at column 80, so a wrapped text needs one
// entry for each row.
std::string ScreenText(int row, int col, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(platform::ScreenChar(row, col + static_cast<int>(i)));
    return s;
}

// Runs one row of the table: set up, make the one call, then compare the caller's bytes, the
// capture file, the screen and the session fields in turn. The checks are EXPECTs, so one wrong
// result does not hide the others.
TEST_P(ColorWriter, CallerCaptureAndScreen) {
    const WriterCase& c = GetParam();
    Prepare(c);
    switch (c.call) {
    case Call::Color: DoorWriteColor(c.input); break;
    case Call::ColorLn: DoorWriteColorLn(c.input); break;
    case Call::Write: DoorWrite(c.input); break;
    case Call::WriteLn: DoorWriteLn(c.input); break;
    case Call::Backspace: DoorBackspace(static_cast<uint8_t>(c.input[0] - '0')); break;
    }
    EXPECT_EQ(Caller(), c.caller);
    EXPECT_EQ(Capture(), c.capture);
    for (const auto& cell : c.cells) {
        EXPECT_EQ(ScreenText(cell.row, cell.col, cell.text.size()), cell.text)
            << "row " << cell.row << " col " << cell.col;
        // A negative attribute would never match a cell, so the colour check is left out for this
        // entry.
        if (cell.attr < 0) continue;
        for (std::size_t i = 0; i < cell.text.size(); ++i)
            EXPECT_EQ(platform::ScreenAttr(cell.row, cell.col + static_cast<int>(i)), cell.attr)
                << "attribute at row " << cell.row << " col " << cell.col + static_cast<int>(i);
    }
    if (c.attrAfter >= 0) {
        EXPECT_EQ(platform::ConTextAttr(), c.attrAfter);
    }
    if (c.lastWriteLen >= 0) {
        EXPECT_EQ(Session.LastWriteLen, c.lastWriteLen);
    }
    if (c.xAfter) {
        EXPECT_EQ(Session.LocalX, c.xAfter);
    }
    if (c.yAfter) {
        EXPECT_EQ(Session.LocalY, c.yAfter);
    }
    if (c.lineCountAfter >= 0) {
        EXPECT_EQ(Session.LineCount, c.lineCountAfter);
    }
    if (c.lastBackgroundAfter >= 0) {
        // The field is an int to make room for -1 and is cut back to a char for the comparison, so
        // ' ' and '1' compare as characters.
        EXPECT_EQ(Session.LastBackground, static_cast<char>(c.lastBackgroundAfter));
    }
    // Only the colour calls are held to this; the plain writes and the backspace are not checked
    // for it.
    if (c.call == Call::Color || c.call == Call::ColorLn) {
        // The hardware cursor is left visible at the tracked position.
        int row0 = -1, col0 = -1;
        // The screen reports the cursor from 0, the session counts from 1. After "hi" from column
        // 1 the tracked column is 3 and the reported one is 2.
        platform::ScreenCursor(&row0, &col0);
        EXPECT_EQ(row0 + 1, Session.LocalY);
        EXPECT_EQ(col0 + 1, Session.LocalX);
        uint8_t start = 0, end = 0;
        platform::ScreenCursorShape(&start, &end);
        EXPECT_EQ(start, 6);
        EXPECT_EQ(end, 7);
    }
}

// Makes a separate test of each row in the table, so a new row is run without further
// registration.
INSTANTIATE_TEST_SUITE_P(Writer, ColorWriter, ::testing::ValuesIn(kCases),
                         support::CaseName());

// The drain-when-full rule, on a line that takes its bytes slowly: the
// writer waits for room instead of losing text.
std::shared_ptr<platform::MemoryLineEnd> gSlowLine;
// Counts how often the clock was read, not real time. Both tests set it to zero before they start
// and use it as the measure of how long the writer waited.
uint32_t gTicks = 0;
// Time moves only when somebody reads the clock, so the writer's own waiting is what opens the
// line. The line is reached through a global because this is a free function with no fixture, and
// the null check covers the time after TearDown has let go of it.
uint32_t SlowLineTicks() {
    if (gSlowLine) gSlowLine->SetWriteRoom(32);  // each tick the line takes a little more
    return ++gTicks;
}
// Time passes but the line gets no room, so a wait can only end by running out.
uint32_t StuckLineTicks() { return ++gTicks; }

// Takes the session from the base fixture and adds the long text and the cleaning up of the clock.
class RemoteWriteFullBuffer : public ColorWriter {
protected:
    // The clock goes back first, so that closing the port in the base class does not run on a
    // test's tick source. The global is released as well, or it would keep this test's line alive
    // into the next one.
    void TearDown() override {
        platform::SetTickSource(nullptr);
        gSlowLine.reset();
        ColorWriter::TearDown();
    }
    // The running alphabet makes a lost or swapped byte show up as a mismatch at a definite place,
    // and the text contains no zero byte, which one of the tests checks for.
    std::string Text() {
        std::string text;
        // More than the port's ring and the card's own buffering together.
        for (int i = 0; text.size() < 24000; ++i) text += static_cast<char>('A' + i % 26);
        return text;
    }
    // Sends pieces of at most 255 bytes, the longest text a write takes. The 24000 bytes make 94
    // full pieces and a last one of 30, where substr stops at the end by itself.
    void WriteText(const std::string& text) {
        for (std::size_t at = 0; at < text.size(); at += 255) RemoteWrite(text.substr(at, 255));
    }
};

TEST_F(RemoteWriteFullBuffer, SlowLineLosesNothing) {
    gTicks = 0;
    // Must be set before the tick source is installed, or the first ticks would find no line to
    // open.
    gSlowLine = line_;
    // Starts with no room at all, so every byte that leaves during the writing does so because the
    // writer waited for a tick.
    line_->SetWriteRoom(0);
    platform::SetTickSource(SlowLineTicks);
    const std::string text = Text();
    WriteText(text);
    // An error here would mean that the writer gave up on a byte.
    EXPECT_EQ(CommError, 0);
    platform::SetTickSource(nullptr);
    // Lets the rest of the buffered text out, so that the comparison covers all of it.
    line_->SetUnlimitedWriteRoom();
    const std::string got = Caller();
    // Fatal on purpose: the mismatch below walks the sent text for as many bytes as were received
    // and would run past its end if more had arrived.
    ASSERT_EQ(got.size(), text.size());
    EXPECT_EQ(got.find_first_of('\0'), std::string::npos);
    // Compared as a bool so that a failure prints the first differing position and not both texts
    // of 24000 bytes.
    EXPECT_TRUE(got == text) << "first difference at " << std::mismatch(got.begin(), got.end(), text.begin()).first - got.begin();
    EXPECT_GT(gTicks, 0u) << "the writer had to wait";
}

TEST_F(RemoteWriteFullBuffer, StuckLineDropsAfterTheDrainWait) {
    gTicks = 0;
    line_->SetWriteRoom(0);
    platform::SetTickSource(StuckLineTicks);
    const std::string text = Text();
    WriteText(text);
    // The error is still set after the whole text has been written, so it can be checked once at
    // the end.
    EXPECT_EQ(CommError, CommBufferFull + CommReportedOffset);
    // Taken before the line is opened again, so only the waiting during the writes is counted.
    const uint32_t ticks = gTicks;
    platform::SetTickSource(nullptr);
    line_->SetUnlimitedWriteRoom();
    const std::string got = Caller();
    ASSERT_GE(got.size(), 1000u);  // the whole output buffer
    // Something must have been dropped, or the tick check at the end would ask for 0 ticks and
    // prove nothing.
    ASSERT_LT(got.size(), text.size());
    EXPECT_EQ(got, text.substr(0, got.size())) << "what arrives is the start of the text, in order";
    // Every dropped byte was given its 100 ticks first.
    EXPECT_GE(ticks, 100u * (text.size() - got.size()));
}

TEST_F(ColorWriter, LocalSessionMakesNoPortCall) {
    // With the port gone from under it, any port call would report 8905.
    Session.DoorInfo.SetLocalSession(true);
    // Closed by hand while the pointer is still good, because TearDown will find a null port and
    // skip it.
    PortClose(Session.Port);
    Session.Port = reinterpret_cast<PortRecord*>(0x1);  // must never be touched
    // Cleared after the close, so an error seen below can only come from the three writes.
    CommError = 0;
    DoorWriteColorLn("@X1Ehello");
    DoorWriteLn("there");
    DoorBackspace(1);
    EXPECT_EQ(CommError, 0);
    // Put back to null before TearDown, which would otherwise hand the false address to PortClose.
    Session.Port = nullptr;
}

using ColorWriterDeathTest = ColorWriter;

// Googletest runs suites whose names end in DeathTest before the others, which is what the alias
// of the fixture is for.
TEST_F(ColorWriterDeathTest, FailedCaptureWriteEndsTheDoor) {
    // In this style the child process starts the test program anew and runs this test from the
    // top, SetUp included, before it enters the braces below. It therefore has a process number
    // and a capture file of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string file =
        (std::filesystem::temp_directory_path() / ("pelzo_capture_" + std::to_string(getpid()))).string();
    // The child ends inside the braces and never reaches the removal at the bottom.
    support::RemoveAtExit(file);
    ASSERT_EQ(platform::TextCreate(Session.CaptureFile, file), 0);
    Session.CaptureOpen = true;
    Session.DoorInfo.SetCaptureOn(true);
    // The limit is set in the child only, and only the soft one. Two writes make 510 bytes and
    // still fit, the third would reach 765, and the fourth makes 1020 in all. If the failure went
    // unnoticed, the child would leave with code 0 and the test would fail; being killed by a
    // signal does not count as an exit with code 101 either.
    EXPECT_EXIT(
        {
            // The file cannot grow past 512 bytes: the disk is full as far as
            // the door sees.
            rlimit full{};
            getrlimit(RLIMIT_FSIZE, &full);
            full.rlim_cur = 512;  // room for the report on standard error, a file here
            setrlimit(RLIMIT_FSIZE, &full);
            for (int i = 0; i < 4; ++i) RemoteWrite(std::string(255, 'x'));
            std::exit(0);
        },
        ::testing::ExitedWithCode(101), "Runtime error 101");
    // Back in the parent, whose own file was created but never written to. It is closed before it
    // is removed, and the flag is cleared to match.
    platform::TextClose(Session.CaptureFile);
    std::filesystem::remove(file);
    Session.CaptureOpen = false;
}

}  // namespace
