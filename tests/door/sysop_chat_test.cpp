// Sysop chat inside one poll of the key routine: how it ends, word wrap on
// both screens, TAB and BS, and the typists' colours.
#include <gtest/gtest.h>

#include <string>

#include "door/input/sysop_chat.h"
#include "door_input_fixture.h"
#include "support/keyboard_testing.h"

namespace door_input_test {
namespace {

constexpr uint8_t kF1 = 0x3B;
const std::string kGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
// The colour writer sends a background only when it changes: the tests look
// at the foregrounds, with every background reset taken out.
const std::string kSysopColour = "\x1b[32m";
const std::string kCallerColour = "\x1b[35m";
const std::string kExitEnd = "\r\n\n\x1b[37mEnding Chat.\r\n";
const std::string kSysopEnd = "\r\n\nEnding Chat.\r\n";

std::string WithoutBackgroundResets(std::string s) {
    for (std::size_t at; (at = s.find("\x1b[0m")) != std::string::npos;) s.erase(at, 4);
    return s;
}

class SysopChatTest : public DoorInputTest {
protected:
    std::string Seen() { return WithoutBackgroundResets(Caller()); }

    // The sysop presses F1 while the door waits; the caller's keys come once
    // the chat has started. Returns what the caller saw of the chat after
    // the greeting and the sysop's colour.
    std::string Chat(const std::string& callerKeys) {
        platform::KeyQueuePushExtended(kF1);
        gAtWaits.push_back([this, callerKeys] { line_->Send(callerKeys); });
        EXPECT_EQ(DoorReadKey(), 0);
        EXPECT_TRUE(Session.SysopInterrupt);
        EXPECT_FALSE(ChatActive);
        std::string got = Seen();
        const std::string start = kGreeting + (AnsiTerminal() ? kSysopColour : "");
        EXPECT_EQ(got.substr(0, start.size()), start);
        return got.size() >= start.size() ? got.substr(start.size()) : got;
    }
    std::string CallerTyped(const std::string& rest) {
        return (AnsiTerminal() ? kCallerColour : "") + rest;
    }
};

TEST_F(SysopChatTest, ExitOnALineOfItsOwnEndsTheChat) {
    Start();
    for (const char* word : {"exit", "Exit", "EXIT"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(Chat(std::string(word) + "\r"), CallerTyped(std::string(word) + "\r\n" + kExitEnd));
    }
    // EXIT with more on the line is chat text.
    EXPECT_EQ(Chat("EXIT now\rexit\r"), CallerTyped("EXIT now\r\nexit\r\n" + kExitEnd));
    EXPECT_TRUE(Session.DoorInfo.SysopChatted());
}

TEST_F(SysopChatTest, TheSysopEndsItWithF1OrEsc) {
    Start();
    platform::KeyQueuePushExtended(kF1);
    gAtWaits.push_back([] { platform::KeyQueuePush('h'); platform::KeyQueuePush('i'); });
    gAtWaits.push_back([] { platform::KeyQueuePushExtended(kF1); });
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_FALSE(ChatActive);
    EXPECT_EQ(Seen(), kGreeting + kSysopColour + "hi" + kSysopEnd);

    platform::KeyQueuePushExtended(kF1);
    gAtWaits.push_back([] { platform::KeyQueuePush(27); });
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_FALSE(ChatActive);
    EXPECT_EQ(Seen(), kGreeting + kSysopColour + kSysopEnd);
}

TEST_F(SysopChatTest, EightyFiveCharactersWithoutASpaceStartANewBufferUnerased) {
    Start();
    const std::string word(85, 'w');
    EXPECT_EQ(Chat(word + "\rexit\r"), CallerTyped(word + "\r\nexit\r\n" + kExitEnd));
}

TEST_F(SysopChatTest, AWordThatReachesColumnEightyMovesToTheNextLine) {
    Start();
    const std::string first = std::string(70, 'a') + " ";  // 71 characters
    const std::string word = "wrapping";                   // its 9th character would be the 80th
    const std::string typed = first + word + "s";
    // The word and the space before it are erased; each "\b \b" reaches the
    // caller as back, space, back around its own space.
    std::string wireErase;
    for (std::size_t i = 0; i < word.size() + 1; ++i) wireErase += "\b \b \b \b";
    EXPECT_EQ(Chat(typed + "\rexit\r"),
              CallerTyped(first + word + wireErase + "\r\n" + word + "s\r\nexit\r\n" + kExitEnd));
    // The local screen: the first line without the word, the word below it.
    bool found = false;
    for (int row = 3; row < 25; ++row) {
        if (Trimmed(ScreenRow(row)) != std::string(70, 'a')) continue;
        found = true;
        EXPECT_EQ(Trimmed(ScreenRow(row + 1)), word + "s");
    }
    EXPECT_TRUE(found);
}

TEST_F(SysopChatTest, TabFillsToTheNextStopBelowColumnSeventyNine) {
    Start();
    struct Case {
        const char* name;
        std::size_t before;
        std::string echo;
    };
    const Case cases[] = {
        {"AtThree", 3, std::string(5, ' ')},
        {"AtSeventyEight", 78, "  "},
        {"AtSeventyNine", 79, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text(c.before, 't');
        EXPECT_EQ(Chat(text + "\t\x18" "exit\r"),
                  CallerTyped(text + c.echo + [&] {
                      std::string e;
                      for (std::size_t i = 0; i < c.before + c.echo.size(); ++i) e += "\b \b \b \b";
                      return e;
                  }() + "exit\r\n" + kExitEnd));
    }
}

TEST_F(SysopChatTest, BackspaceOnAnEmptyLineStillErases) {
    Start();
    EXPECT_EQ(Chat("\bexit\r"), CallerTyped("\b \b \b \bexit\r\n" + kExitEnd));
}

TEST_F(SysopChatTest, TheCallersEscAndTheTwoKeysAfterItShowNothing) {
    Start();
    EXPECT_EQ(Chat("\x1b[Aexit\r"), CallerTyped("exit\r\n" + kExitEnd));
}

TEST_F(SysopChatTest, ColoursFollowTheTypistOnlyInAnsiMode) {
    Start();
    // The sysop types, then the caller, then the sysop again.
    platform::KeyQueuePushExtended(kF1);
    gAtWaits.push_back([] { platform::KeyQueuePush('s'); });
    gAtWaits.push_back([this] { line_->Send("c"); });
    gAtWaits.push_back([] { platform::KeyQueuePush('t'); });
    gAtWaits.push_back([this] { line_->Send("\rexit\r"); });
    DoorReadKey();
    EXPECT_EQ(Seen(), kGreeting + kSysopColour + "s" + kCallerColour + "c" + kSysopColour + "t" +
                            kCallerColour + "\r\nexit\r\n" + kExitEnd);

    SetSessionTerminalMode(TerminalMode::Ascii);
    platform::KeyQueuePushExtended(kF1);
    gAtWaits.push_back([] { platform::KeyQueuePush('s'); });
    gAtWaits.push_back([this] { line_->Send("\rexit\r"); });
    DoorReadKey();
    EXPECT_EQ(Seen(), kGreeting + "s\r\nexit\r\n\r\n\nEnding Chat.\r\n");
}

TEST_F(SysopChatTest, StartingAChatStopsTheRequestBlinking) {
    info_.SetChatRequested(true);
    Start();
    EXPECT_EQ(platform::ScreenAttr(1, 1) & 0x80, 0x80);
    Chat("exit\r");
    EXPECT_FALSE(Session.DoorInfo.ChatRequested());
    EXPECT_EQ(platform::ScreenAttr(1, 1) & 0x80, 0);
}

}  // namespace
}  // namespace door_input_test
