// What reaches a caller's terminal, through the built program: a screen
// file's art as UTF-8 or as the PC's bytes, by PELZO_CHARSET and the telnet
// client's terminal type, on a pseudo-terminal and on listen:; what a UTF-8
// caller types at a line input, as the door's bytes; and the page that fits
// the window a telnet client reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/bbs_fixture.h"
#include "e2e/live_caller.h"
#include "platform/host/telnet_protocol.h"
#include "support/free_port.h"

namespace fs = std::filesystem;

namespace {

using e2e::ReadWhole;
namespace tn = platform::telnet;

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// The art of the screen file, as the door holds it and as a UTF-8 terminal
// must get it. FFh is the PC's blank, sent on telnet as a doubled FF.
const std::string kArt = "\xC9\xCD\xBB \xB0\xB1\xB2\xDB caf\x82 \xFF!";
const std::string kArtUtf8 = "╔═╗ ░▒▓█ café \xC2\xA0!";
const std::string kArtTelnet = "\xC9\xCD\xBB \xB0\xB1\xB2\xDB caf\x82 \xFF\xFF!";

enum class LineKind { Pty, Telnet };

// How a telnet caller's client presents itself: the terminal type it tells
// (nullptr: it refuses to), the window it reports (0: none).
struct Client {
    const char* terminalType = nullptr;
    int rows = 0;
};

class CallerScreens : public e2e::BbsFixture {
protected:
    void SetUp() override {
        BbsFixture::SetUp();
        config_.SetTextDirs(0, "C:\\BBS\\TEXT");
        fs::create_directories(bbs_ / "text");
        e2e::WriteWhole(bbs_ / "drop" / "PelzoLog.Dat", e2e::PrefRecord("Jane Caller", 1));  // Normal
        e2e::WriteWhole(Work() / "PelzoLog.Cnf", "NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n");
        e2e::WriteWhole(Work() / "NORMAL.SCR", "@TYPE:ART.ANS@\r\nBye.\r\n");
        e2e::WriteWhole(bbs_ / "text" / "ART.ANS", "\x1b[1;34m" + kArt + "\x1b[0m\r\n");
    }
    fs::path Work() const { return root_ / "work"; }

    void Start(e2e::LiveCaller& caller, const std::string& program, const std::vector<std::string>& args,
               LineKind kind, const Client& client = {}) {
        WriteDropFiles();
        if (kind == LineKind::Pty) {
            std::string line;
            ASSERT_TRUE(caller.OpenPty(&line));
            env_["COM1"] = line;
            caller.Start(program, args, env_, Work());
            return;
        }
        const int port = support::FreePort();
        env_["COM1"] = "listen:" + std::to_string(port);
        caller.Start(program, args, env_, Work());
        ASSERT_TRUE(caller.Dial(port)) << caller.Errors();
        // As a client answers the door's requests at connect.
        std::string hello;
        if (client.rows > 0) {
            hello += B({tn::IAC, tn::WILL, tn::OPT_NAWS, tn::IAC, tn::SB, tn::OPT_NAWS, 0, 80, 0, client.rows,
                        tn::IAC, tn::SE});
        }
        hello += B({tn::IAC, client.terminalType ? tn::WILL : tn::WONT, tn::OPT_TTYPE});
        caller.Send(hello);
        if (!client.terminalType) return;
        const std::string is =
            B({tn::IAC, tn::SB, tn::OPT_TTYPE, tn::TTYPE_IS}) + client.terminalType + B({tn::IAC, tn::SE});
        // A door told the character set does not wait for the answer; the
        // client then tells it unasked, and it must change nothing.
        if (env_.count("PELZO_CHARSET") && env_["PELZO_CHARSET"] != "auto") {
            caller.Send(is);
            return;
        }
        ASSERT_TRUE(caller.Expect(B({tn::IAC, tn::SB, tn::OPT_TTYPE, tn::TTYPE_SEND, tn::IAC, tn::SE})))
            << "the door never asked for the terminal type";
        caller.Send(is);
    }
};

struct ArtCase {
    const char* name;
    LineKind line;
    const char* setting;  // PELZO_CHARSET; nullptr: unset
    Client client;
    std::string want;
};

const ArtCase kArtCases[] = {
    {"PtyAsToday", LineKind::Pty, nullptr, {}, kArt},
    {"PtyForcedUtf8", LineKind::Pty, "utf8", {}, kArtUtf8},
    {"TelnetXtermGetsUtf8", LineKind::Telnet, nullptr, {"XTERM-256COLOR"}, kArtUtf8},
    {"TelnetTmuxGetsUtf8", LineKind::Telnet, "auto", {"tmux-256color"}, kArtUtf8},
    {"TelnetBbsTerminalGetsThePcBytes", LineKind::Telnet, nullptr, {"ANSI-BBS"}, kArtTelnet},
    {"TelnetSilentClientGetsThePcBytes", LineKind::Telnet, nullptr, {}, kArtTelnet},
    {"TelnetXtermForcedCp437", LineKind::Telnet, "cp437", {"xterm"}, kArtTelnet},
    {"TelnetSilentClientForcedUtf8", LineKind::Telnet, "UTF-8", {}, kArtUtf8},
};

class ArtToTheCaller : public CallerScreens, public ::testing::WithParamInterface<ArtCase> {};

TEST_P(ArtToTheCaller, AsTheCallersTerminalShowsIt) {
    const ArtCase& c = GetParam();
    if (c.setting) env_["PELZO_CHARSET"] = c.setting;
    e2e::LiveCaller caller;
    Start(caller, e2e::BuiltProgram("pelzolog"), {"1", "0"}, c.line, c.client);
    ASSERT_TRUE(caller.Expect("Bye.\r\n")) << caller.Received() << caller.Errors();
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    const std::string& got = caller.Received();
    EXPECT_NE(got.find("\x1b[1;34m" + c.want + "\x1b[0m\r\n"), std::string::npos) << got;
    // Nothing else of the door's text changes either: the rest is ASCII.
    const std::string other = c.want == kArtUtf8 ? kArt : kArtUtf8;
    EXPECT_EQ(got.find(other), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(Charset, ArtToTheCaller, ::testing::ValuesIn(kArtCases),
                         [](const ::testing::TestParamInfo<ArtCase>& i) { return std::string(i.param.name); });

// A UTF-8 caller types an accented word at a line input: the door reads the
// PC's bytes; a character the PC has not becomes "?".
TEST_F(CallerScreens, TypedUtf8ArrivesAtALineInputAsThePcsBytes) {
    const struct {
        LineKind line;
        const char* setting;
        Client client;
    } lines[] = {{LineKind::Pty, "utf8", {}}, {LineKind::Telnet, nullptr, {"xterm"}}};
    for (const auto& l : lines) {
        env_.erase("PELZO_CHARSET");
        if (l.setting) env_["PELZO_CHARSET"] = l.setting;
        const fs::path out = root_ / ("out" + std::to_string(static_cast<int>(l.line)));
        fs::create_directories(out);
        e2e::LiveCaller caller;
        Start(caller, e2e::BuiltProgram("tests/key_probe"), {"1", out.string(), "lines"}, l.line, l.client);
        ASSERT_TRUE(caller.Expect("Your answer: ")) << caller.Errors();
        caller.Send("caf\xC3\xA9 \xE2\x82\xAC\r");
        ASSERT_TRUE(caller.Expect("Your answer: ")) << caller.Received();
        EXPECT_EQ(ReadWhole(out / "lines"), "caf\x82 ?\n");
        // The echo went back as the caller's own characters.
        EXPECT_NE(caller.Received().find("café ?"), std::string::npos) << caller.Received();
        caller.Send("quit\r");
        EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    }
}

// A page fits the window the telnet client reports: at most its rows less
// one (the More prompt's), ScreenLines where that is smaller.
struct PageCase {
    const char* name;
    int screenLines;
    int rows;       // reported by the client; 0: none
    int pageLines;  // lines before the first More prompt
};
const PageCase kPages[] = {
    {"Reported80x20", 24, 20, 19},
    {"NoWindowReported", 24, 0, 24},
    {"ScreenLinesSmaller", 10, 20, 10},
};

class PageOnTelnet : public CallerScreens, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageOnTelnet, FirstMorePromptAfterAPage) {
    const PageCase& c = GetParam();
    info_.SetScreenLines(static_cast<uint8_t>(c.screenLines));
    std::string file;
    for (int i = 1; i <= 40; ++i) file += "line " + std::to_string(i) + "\r\n";
    e2e::WriteWhole(bbs_ / "text" / "ART.ANS", file);
    e2e::LiveCaller caller;
    Start(caller, e2e::BuiltProgram("pelzolog"), {"1", "0"}, LineKind::Telnet, {"ANSI", c.rows});
    ASSERT_TRUE(caller.Expect("More")) << caller.Received() << caller.Errors();
    const std::string& got = caller.Received();
    const std::string last = "line " + std::to_string(c.pageLines) + "\r\n";
    const std::size_t more = got.find("More");
    EXPECT_NE(got.rfind(last, more), std::string::npos) << got;
    EXPECT_EQ(got.find("line " + std::to_string(c.pageLines + 1) + "\r\n"), std::string::npos) << got;
    caller.Send("n\r");
    ASSERT_TRUE(caller.Expect("Bye.\r\n")) << caller.Received();
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
}

INSTANTIATE_TEST_SUITE_P(Window, PageOnTelnet, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

}  // namespace
