// The terminal display on a pseudo-terminal: what goes to the terminal when
// the door attaches, changes a cell, hides the cursor, runs a child and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/wait.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "platform/screen/video_memory.h"
#include "support/test_pty.h"

namespace {

using namespace platform;

// Waits until the terminal has been sent nothing more for a moment.
void WaitQuiet() {
    uint64_t last = TestPtyBytesSent();
    auto quietSince = std::chrono::steady_clock::now();
    const auto deadline = quietSince + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        uint64_t now = TestPtyBytesSent();
        if (now != last) {
            last = now;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(40)) {
            return;
        }
    }
}

std::size_t LastOf(const std::string& s, const std::string& what) {
    std::size_t at = s.rfind(what);
    return at == std::string::npos ? 0 : at + 1;
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* term = std::getenv("TERM");
        savedTerm_ = term ? term : "";
        hadTerm_ = term != nullptr;
        setenv("TERM", "xterm-256color", 1);
        ConsoleInit();
        ASSERT_TRUE(TestPtyOpen(&tty_));
        ASSERT_TRUE(DisplayAttachTo(tty_.c_str()));
        WaitQuiet();
    }
    void TearDown() override {
        DisplayShutdown();
        TestPtyClose();
        if (hadTerm_)
            setenv("TERM", savedTerm_.c_str(), 1);
        else
            unsetenv("TERM");
    }

    std::string tty_;
    std::string savedTerm_;
    bool hadTerm_ = false;
};

// The descriptors the wait's sources ask a sleep for.
int WaitDescriptors() {
    pollfd fds[kMaxWaitFds];
    WaitSlots slots;
    int timeout = -1;
    return WaitSourcesWatch(fds, kMaxWaitFds, &timeout, &slots);
}

// The terminal's keys wake the wait; once the terminal hung up they are
// watched no more, or its hang-up would wake every sleep from then on.
TEST_F(DisplayTest, KeysWakeTheWaitUntilTheTerminalHangsUp) {
    const int watched = WaitDescriptors();
    TestPtyType("x");
    EXPECT_TRUE(WaitOnce(2000));
    EXPECT_EQ(WaitDescriptors(), watched);
    TestPtyClose();
    EXPECT_TRUE(WaitOnce(2000));
    EXPECT_EQ(WaitDescriptors(), watched - 1);
}

TEST_F(DisplayTest, StaysOnTheNormalScreenThroughAChildAndTheEnd) {
    ConWriteLine("Node 1 ready", 12);
    ScreenRefresh();
    DisplaySuspend();
    WaitQuiet();
    DisplayResume();
    ConWriteLine("back again", 10);
    ScreenRefresh();
    WaitQuiet();
    const std::string out = TestPtyOutput();
    // Whatever curses queued at its start, the terminal ends up on (and
    // stays on) its normal screen.
    EXPECT_GE(LastOf(out, "\x1b[?1049l"), LastOf(out, "\x1b[?1049h"));
    EXPECT_NE(out.find("Node 1 ready"), std::string::npos);
    EXPECT_NE(out.find("back again"), std::string::npos);

    TestPtyForgetOutput();
    DisplayShutdown();
    WaitQuiet();
    const std::string end = TestPtyOutput();
    EXPECT_FALSE(DisplayAttached());
    for (const char* erase : {"\x1b[K", "\x1b[J", "\x1b[2J", "\x1b[?1049"})
        EXPECT_EQ(end.find(erase), std::string::npos) << "the end must leave the last screen as it is";
    // The terminal's cursor is left below the text: rows 1-2 hold it.
    EXPECT_NE(end.rfind("\x1b[3;1H"), std::string::npos) << testing::PrintToString(end);
}

TEST_F(DisplayTest, EightColourTerminalsShowColoursAndKeepTheLastScreen) {
    // xterm, linux and screen describe 8 colours in 64 pairs: every PC
    // combination must still get its colours, and the end must not blank
    // the terminal's last line.
    DisplayShutdown();
    setenv("TERM", "xterm", 1);
    ConsoleInit();
    ASSERT_TRUE(DisplayAttachTo(tty_.c_str()));
    WaitQuiet();
    struct ColourCase {
        uint8_t attr;
        const char* sgr;  // what the terminal must be sent for it
    };
    const ColourCase cases[] = {
        {0x1E, "\x1b[44m"},  // background blue
        {0x1E, "\x1b[33m"},  // foreground yellow (bright by bold)
        {0x4F, "\x1b[41m"},  // background red
        {0x70, "\x1b[30m"},  // black on light grey
    };
    for (const ColourCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(tc.attr));
        TestPtyForgetOutput();
        ScreenFill(12, 1, kScreenCols, 'x', 0x00);
        ScreenRefresh();
        WaitQuiet();
        TestPtyForgetOutput();
        ScreenFill(12, 1, kScreenCols, 'c', tc.attr);
        ScreenRefresh();
        WaitQuiet();
        EXPECT_NE(TestPtyOutput().find(tc.sgr), std::string::npos) << testing::PrintToString(TestPtyOutput());
    }
    ScreenFill(kScreenRows, 1, kScreenCols, '=', 0x1F);
    ScreenRefresh();
    DisplaySuspend();
    WaitQuiet();
    DisplayResume();
    WaitQuiet();
    TestPtyForgetOutput();
    DisplayShutdown();
    WaitQuiet();
    const std::string end = TestPtyOutput();
    for (const char* erase : {"\x1b[K", "\x1b[J", "\x1b[2J"})
        EXPECT_EQ(end.find(erase), std::string::npos) << testing::PrintToString(end);
}

TEST_F(DisplayTest, RedrawsOnlyWhatChanged) {
    TestPtyForgetOutput();
    ScreenRefresh();  // nothing changed
    WaitQuiet();
    EXPECT_EQ(TestPtyOutput(), "");

    ScreenPut(10, 30, 0xC9, 0x1E);  // ╔ in yellow on blue
    ScreenRefresh();
    WaitQuiet();
    const std::string out = TestPtyOutput();
    EXPECT_NE(out.find("╔"), std::string::npos);
    EXPECT_LT(out.size(), 80u) << "one cell changed; the terminal got a repaint";

    // A scrolled window is many changed cells, but the terminal scrolls:
    // no repaint of its rows per line.
    ConWindow(1, 3, 80, 25);
    for (int i = 0; i < 30; ++i) {
        std::string line = "line " + std::to_string(i) + " of a text that scrolls the window";
        ConWriteLine(line.data(), static_cast<int>(line.size()));
        ScreenRefresh();
    }
    WaitQuiet();
    TestPtyForgetOutput();
    ConWriteLine("one more", 8);
    ScreenRefresh();
    WaitQuiet();
    EXPECT_LT(TestPtyOutput().size(), 300u) << testing::PrintToString(TestPtyOutput());
}

TEST_F(DisplayTest, CursorFollowsShapeAndPosition) {
    TestPtyForgetOutput();
    ScreenSetCursorShape(0x20, 0);
    ScreenRefresh();
    WaitQuiet();
    EXPECT_NE(TestPtyOutput().find("\x1b[?25l"), std::string::npos);

    TestPtyForgetOutput();
    ScreenSetCursorShape(6, 7);
    ScreenSetCursor(11, 4);
    ScreenRefresh();
    WaitQuiet();
    const std::string out = TestPtyOutput();
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(out.find("\x1b[12;5H"), std::string::npos);
}

TEST_F(DisplayTest, AttachedDisplayTakesTheMessages) {
    EXPECT_TRUE(DisplayAttached());
    EXPECT_FALSE(MessagesToStderr());
}

TEST(HeadlessTest, TerminalsThatCannotShowAScreenLeaveTheDoorHeadless) {
    std::string tty;
    ASSERT_TRUE(TestPtyOpen(&tty));
    const char* term = std::getenv("TERM");
    const std::string saved = term ? term : "";
    for (const char* name : {"no-such-terminal-type", "dumb", ""}) {
        SCOPED_TRACE(name);
        setenv("TERM", name, 1);
        EXPECT_FALSE(DisplayAttachTo(tty.c_str()));
        EXPECT_FALSE(DisplayAttached());
        // Headless: the messages also go to standard error (a pipe or file
        // here, not a caller's line).
        unsetenv("COM1");
        EXPECT_TRUE(MessagesToStderr());
    }
    if (term)
        setenv("TERM", saved.c_str(), 1);
    else
        unsetenv("TERM");
    TestPtyClose();
}

TEST(CallersLineTest, ATerminalNamedByAComPortIsTheCallers) {
    std::string tty;
    ASSERT_TRUE(TestPtyOpen(&tty));
    struct EnvCase {
        const char* name;
        const char* value;
        bool callers;
    };
    const EnvCase cases[] = {
        {"COM1", nullptr, false},
        {"COM1", "stdio", false},  // the standard streams, not this terminal
        {"COM1", "", false},
        {"COM2", tty.c_str(), true},
        {"COM8", tty.c_str(), true},
        {"COM3", "/dev/null", false},
        {"COM1", "listen:2323", false},
    };
    for (const EnvCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.name << "=" << (tc.value ? tc.value : "(unset)"));
        if (tc.value)
            setenv(tc.name, tc.value, 1);
        else
            unsetenv(tc.name);
        EXPECT_EQ(TerminalIsCallersLine(tty.c_str()), tc.callers);
        unsetenv(tc.name);
    }
    TestPtyClose();
}

}  // namespace
