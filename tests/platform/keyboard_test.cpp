// The local keyboard: the key queue, and the terminal's keys as PC keys
// (typed into a pseudo-terminal the display is attached to).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "support/keyboard_testing.h"
#include "support/test_pty.h"

namespace {

using namespace platform;
using Keys = std::vector<uint8_t>;

TEST(KeyQueueTest, ExtendedKeysReadAsZeroThenScanCode) {
    KeyQueueClear();
    EXPECT_FALSE(KeyPressed());
    KeyQueuePush('a');
    KeyQueuePushExtended(0x3B);
    KeyQueuePush(13);
    Keys got;
    while (KeyPressed()) got.push_back(ReadKey());
    EXPECT_EQ(got, (Keys{'a', 0, 0x3B, 13}));
    KeyQueuePush('x');
    KeyQueueClear();
    EXPECT_FALSE(KeyPressed());
}

TEST(KeyQueueTest, KeyPressedNeverWaitsHeadless) {
    // Headless, with screen changes pending: every poll answers at once.
    ConsoleInit();
    ConWrite("x", 1);
    KeyQueueClear();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(KeyPressed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

class TerminalKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* term = std::getenv("TERM");
        hadTerm_ = term != nullptr;
        savedTerm_ = term ? term : "";
        setenv("TERM", Term(), 1);
        ConsoleInit();
        KeyQueueClear();
        ASSERT_TRUE(TestPtyOpen(&tty_));
        ASSERT_TRUE(DisplayAttachTo(tty_.c_str()));
    }
    virtual const char* Term() const { return "xterm-256color"; }
    void TearDown() override {
        DisplayShutdown();
        TestPtyClose();
        KeyQueueClear();
        if (hadTerm_)
            setenv("TERM", savedTerm_.c_str(), 1);
        else
            unsetenv("TERM");
    }

    // Keys arriving for what was typed, until `count` came (then a little
    // longer, to see nothing more follows) or two seconds passed.
    static Keys Collect(std::size_t count) {
        Keys got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (KeyPressed())
                got.push_back(ReadKey());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        while (KeyPressed()) got.push_back(ReadKey());
        return got;
    }

    std::string tty_, savedTerm_;
    bool hadTerm_ = false;
};

TEST_F(TerminalKeysTest, TerminalKeysBecomePcKeys) {
    struct KeyCase {
        const char* name;
        std::string typed;
        Keys pc;
    };
    const std::vector<KeyCase> cases = {
        {"F1", "\x1bOP", {0, 0x3B}},
        {"F10", "\x1b[21~", {0, 0x44}},
        {"Shift-F3", "\x1b[1;2R", {0, 0x56}},
        {"Shift-F10", "\x1b[21;2~", {0, 0x5D}},
        {"Ctrl-F1", "\x1b[1;5P", {0, 0x5E}},
        {"Ctrl-F10", "\x1b[21;5~", {0, 0x67}},
        {"Alt-F2", "\x1b[1;3Q", {0, 0x69}},
        {"Alt-H", "\x1bh", {0, 0x23}},
        {"Alt-X", "\x1bx", {0, 0x2D}},
        {"Alt-Q with Shift", "\x1bQ", {0, 0x10}},
        {"Alt-1", "\x1b" "1", {0, 0x78}},
        {"PgUp", "\x1b[5~", {0, 0x49}},
        {"PgDn", "\x1b[6~", {0, 0x51}},
        {"Up in cursor mode", "\x1b[A", {0, 0x48}},
        {"Up in application mode", "\x1bOA", {0, 0x48}},
        {"Left", "\x1bOD", {0, 0x4B}},
        {"Home", "\x1b[H", {0, 0x47}},
        {"End", "\x1b[4~", {0, 0x4F}},
        {"Ctrl-Left", "\x1b[1;5D", {0, 0x73}},
        {"Delete", "\x1b[3~", {0, 0x53}},
        {"Enter", "\r", {13}},
        {"Backspace as DEL", "\x7f", {8}},
        {"Backspace as Ctrl-H", "\x08", {8}},
        {"Tab", "\t", {9}},
        {"Ctrl-A and Ctrl-C", "\x01\x03", {1, 3}},
        {"letters as they are", "aZ@", {'a', 'Z', '@'}},
        {"an accented letter in its PC byte", "é", {0x82}},
        {"Esc alone, after a delay", "\x1b", {27}},
        {"an unknown sequence is dropped", "\x1b[1;7P" "z", {'z'}},
        // Ctrl-@ (Ctrl-Space on most terminals) is an extended key on the PC:
        // a lone 0 would make the next key its scan code ('-' reads as Alt-X).
        {"Ctrl-@ as the PC's 0 then 03h", std::string("\0-", 2), {0, 0x03, '-'}},
    };
    for (const KeyCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestPtyType(tc.typed);
        EXPECT_EQ(Collect(tc.pc.size()), tc.pc);
    }
}

// The Linux console sends Shift-F1..F10 as its F11..F20; the sysop's macros
// must still arrive as Shift-F keys there.
class LinuxConsoleKeysTest : public TerminalKeysTest {
protected:
    const char* Term() const override { return "linux"; }
};

TEST_F(LinuxConsoleKeysTest, ShiftFunctionKeysArriveAsShiftF) {
    struct KeyCase {
        const char* name;
        std::string typed;
        Keys pc;
    } cases[] = {
        {"F1", "\x1b[[A", {0, 0x3B}},
        {"F10", "\x1b[21~", {0, 0x44}},
        {"Shift-F1", "\x1b[23~", {0, 0x54}},
        {"Shift-F3", "\x1b[25~", {0, 0x56}},
        {"Shift-F5", "\x1b[28~", {0, 0x58}},
        {"Shift-F10", "\x1b[34~", {0, 0x5D}},
    };
    for (const KeyCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestPtyType(tc.typed);
        EXPECT_EQ(Collect(tc.pc.size()), tc.pc);
    }
}

}  // namespace
