// Line input through the key routine: the maximum length, editing keys, and
// a sysop's chat or macro ending the wait with what was typed.
#include <gtest/gtest.h>

#include <string>

#include "door/input/line_input.h"
#include "door_input_fixture.h"
#include "support/keyboard_testing.h"

namespace door_input_test {
namespace {

using LineInput = DoorInputTest;

TEST_F(LineInput, ReadsToEnterWithEchoAndKeepsToTheMaximum) {
    struct Case {
        const char* name;
        uint8_t maxLength;
        const char* typed;
        const char* line;
        const char* echo;
    };
    const Case cases[] = {
        {"MaximumTwo", 2, "yes\r", "ye", "ye"},
        {"MaximumZero", 0, "abc\r", "", ""},
        {"EnterAtOnce", 10, "\r", "", ""},
        {"BackspaceOnEmptyLineSendsNothing", 5, "\b\bok\r", "ok", "ok"},
        {"Backspace", 5, "nox\by\r", "noy", "nox\b \b \b \by"},
        {"CtrlXErasesTheLine", 9, "abc\x18" "d\r", "d", "abc\b \b \b \b\b \b \b \b\b \b \b \bd"},
        {"ControlKeysAreIgnored", 9, "a\x01\tb\r", "ab", "ab"},
        {"CallersEscapePairIsNoPartOfTheLine", 9, "a\x1b[Bb\r", "ab", "ab"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.typed);
        EXPECT_EQ(DoorReadLine(c.maxLength).Str(), c.line);
        EXPECT_EQ(Caller(), c.echo);  // nothing for the Enter
    }
}

TEST_F(LineInput, LocalKeysEditTheSameLine) {
    Start();
    platform::KeyQueuePush('s');
    platform::KeyQueuePush('y');
    platform::KeyQueuePush(13);
    EXPECT_EQ(DoorReadLine(5).Str(), "sy");
    EXPECT_EQ(Caller(), "sy");
    EXPECT_EQ(Trimmed(ScreenRow(3)), "sy");
}

TEST_F(LineInput, AMacroOrAChatDuringTheInputReturnsWhatWasTyped) {
    config_.SetSysopMacros(0, "macro!");
    Start();
    // The caller types two keys; while the door waits for more, the sysop
    // sends a macro.
    Type("ab");
    gAtWaits.push_back([] { platform::KeyQueuePushExtended(0x54); });  // Shift-F1
    EXPECT_EQ(DoorReadLine(9).Str(), "ab");
    EXPECT_TRUE(Session.SysopInterrupt);
    EXPECT_EQ(Caller(), "abmacro!");

    // The same with a chat, which the caller ends with EXIT.
    Type("cd");
    gAtWaits.push_back([] { platform::KeyQueuePushExtended(0x3B); });  // F1
    gAtWaits.push_back([this] { line_->Send("exit\r"); });
    EXPECT_EQ(DoorReadLine(9).Str(), "cd");
    EXPECT_TRUE(Session.SysopInterrupt);
    EXPECT_FALSE(ChatActive);
}

}  // namespace
}  // namespace door_input_test
