// The caller's character set: CP437 to UTF-8 and back, the terminal types
// taken as UTF-8, PELZO_CHARSET, and the converting line over a line that
// takes its bytes slowly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/charset_line.h"
#include "platform/host/cp437.h"
#include "support/memory_line.h"

namespace platform {
namespace {

// Checks the conversion between the door's CP437 and a UTF-8 caller at three levels: the bare
// encoder and decoder, the choice of character set, and a whole HostLine wrapped around an inner
// one. Encode and Decode turn the buffer-and-length calls into strings, so that cases can be
// written as literals. An unfinished character is kept in the Utf8Decoder, which is why the tests
// decide when a new one is made. The line tests write through the wrapper and look at what reached
// the line beneath it.
std::string Encode(const std::string& in, std::size_t room = 4096, std::size_t* taken = nullptr) {
    // One byte more than room keeps data() on real storage even for a room of 0; the encoder is
    // told only room.
    std::vector<uint8_t> out(room + 1);
    std::size_t written = 0;
    const std::size_t t = EncodeCp437AsUtf8(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(),
                                            room, &written);
    if (taken) *taken = t;
    return std::string(reinterpret_cast<const char*>(out.data()), written);
}

// The buffer is sized by the input because decoding must not grow the text: a call yields at most
// one door byte for each byte it is given.
std::string Decode(Utf8Decoder& d, const std::string& in) {
    std::vector<uint8_t> out(in.size() + 1);
    const std::size_t got = d.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data());
    EXPECT_LE(got, in.size());
    return std::string(reinterpret_cast<const char*>(out.data()), got);
}

TEST(Cp437AsUtf8, ControlsAsciiAndAnsiPassTheHighHalfBecomesGlyphs) {
    const std::string ansi = "\x1b[1;34mHi\r\n\x07\x08\x0c\x7f";
    // CP437 also has glyphs for codes below 0x20 and for 0x7F, but here they are ESC, CR, LF, bell
    // and the like. Turning them into glyphs would break colour sequences and line ends.
    EXPECT_EQ(Encode(ansi), ansi);
    EXPECT_EQ(Encode("\xc9\xcd\xbb"), "╔═╗");
    EXPECT_EQ(Encode("\xb0\xb1\xb2\xdb\xdc\xdf"), "░▒▓█▄▀");
    EXPECT_EQ(Encode("caf\x82 \x9c\x81"), "café £ü");
    EXPECT_EQ(Encode("\xff"), "\xc2\xa0");  // no FF byte goes out: nothing for telnet to double
    // Every byte of the high half comes back as itself when typed.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // A fresh decoder for each byte, so that nothing left over from one can affect the next.
        Utf8Decoder d;
        EXPECT_EQ(Decode(d, Encode(std::string(1, static_cast<char>(b)))), std::string(1, static_cast<char>(b)))
            << "byte " << b;
    }
}

TEST(Cp437AsUtf8, AGlyphThatDoesNotFitWaitsWhole) {
    std::size_t taken = 0;
    EXPECT_EQ(Encode("a\xdb", 3, &taken), "a");  // the block's three bytes do not fit in two
    // Only the "a" counts as taken. The caller learns from this that it must offer the block
    // again.
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(Encode("a\xdb", 4, &taken), "a█");
    EXPECT_EQ(taken, 2u);
}

struct TypedCase {
    const char* name;
    std::string typed;
    std::string door;
};
// The number of question marks is part of the rule. A complete sequence gives one, even when
// overlong (E0 80 80) or a surrogate (ED A0 80), while C0 and FF give one each. An unfinished
// character gives none: in C3 z E2 95 the C3 is dropped when z arrives, and E2 95 is still waiting
// at the end.
const TypedCase kTyped[] = {
    {"ascii and keys", "ab\r\x1b[A\x7f", "ab\r\x1b[A\x7f"},
    {"accented letters", "éüÇñ", "\x82\x81\x80\xa4"},
    {"pound and box drawing", "£║░", "\x9c\xba\xb0"},
    {"no such character", "€ ✓", "? ?"},
    {"four-byte character", "\xf0\x9f\x98\x80!", "?!"},
    {"a control glyph is not a control", "☺♪", "??"},
    {"lone continuation byte", "\x80z", "?z"},
    {"byte UTF-8 never uses", "\xc0\xff", "??"},
    {"overlong form", "\xe0\x80\x80", "?"},
    {"surrogate", "\xed\xa0\x80", "?"},
    {"character cut short by the next", "\xc3z\xe2\x95", "z"},
};

TEST(Utf8Decoder, TypedCharactersAsTheDoorsBytes) {
    for (const TypedCase& c : kTyped) {
        Utf8Decoder whole;
        EXPECT_EQ(Decode(whole, c.typed), c.door) << c.name;
        // A character split over two reads is still one.
        for (std::size_t cut = 0; cut <= c.typed.size(); ++cut) {
            Utf8Decoder split;
            std::string door = Decode(split, c.typed.substr(0, cut));
            door += Decode(split, c.typed.substr(cut));
            EXPECT_EQ(door, c.door)
                << c.name << " cut at " << cut;
        }
    }
}

TEST(CharsetSetting, TerminalTypesThatShowUtf8) {
    // Letter case makes no difference, and a suffix can decide: ansi-utf8 is taken as UTF-8, plain
    // ansi is not. An empty type counts as not UTF-8.
    const std::pair<const char*, bool> types[] = {
        {"xterm", true},         {"XTERM-256COLOR", true}, {"tmux-256color", true}, {"screen", true},
        {"screen.xterm-256color", true}, {"PuTTY", true}, {"rxvt-unicode-256color", true},
        {"linux", true},         {"ansi-utf8", true},      {"ansi", false},          {"ANSI-BBS", false},
        {"syncterm", false},     {"pcansi", false},        {"cp437", false},         {"vt100", false},
        {"dumb", false},         {"", false},
    };
    for (const auto& [type, utf8] : types) EXPECT_EQ(TerminalTypeIsUtf8(type), utf8) << type;
}

TEST(CharsetSetting, FromTheEnvironment) {
    // An unknown value such as latin1 gives Auto, the same as an empty or unset variable.
    const std::pair<const char*, CharsetSetting> settings[] = {
        {"cp437", CharsetSetting::Cp437}, {"CP437", CharsetSetting::Cp437}, {"utf8", CharsetSetting::Utf8},
        {"UTF-8", CharsetSetting::Utf8},  {"auto", CharsetSetting::Auto},   {"", CharsetSetting::Auto},
        {"latin1", CharsetSetting::Auto},
    };
    for (const auto& [value, want] : settings) {
        setenv("PELZO_CHARSET", value, 1);
        EXPECT_EQ(CharsetFromEnvironment(), want) << value;
    }
    // Tests the unset case and also keeps the last value from reaching later tests in this
    // process.
    unsetenv("PELZO_CHARSET");
    EXPECT_EQ(CharsetFromEnvironment(), CharsetSetting::Auto);
}

// A line that reports a terminal type, as a telnet line does, and counts
// how often it is asked.
class TypedLine final : public HostLine {
public:
    // The counter belongs to the test and must outlive the line, which only holds a pointer to it.
    TypedLine(std::string type, int* asked) : type_(std::move(type)), asked_(asked) {}
    std::size_t Read(uint8_t*, std::size_t) override { return 0; }
    std::size_t Write(const uint8_t* data, std::size_t n) override {
        sent.append(reinterpret_cast<const char*>(data), n);
        // Takes everything at once, so a converted glyph is in sent as soon as Write returns.
        return n;
    }
    ModemInputs Inputs() override { return {}; }
    bool HungUp() override { return false; }
    std::string TerminalType(uint32_t waitMillis) override {
        ++*asked_;
        // The wrapper may ask a line to wait at most 300 ms for the answer.
        EXPECT_LE(waitMillis, 300u);
        return type_;
    }
    std::string sent;

private:
    std::string type_;
    int* asked_;
};

TEST(CharsetSetting, TheLineConvertsForAUtf8CallerOnly) {
    struct Case {
        const char* name;
        const char* setting;  // nullptr: unset
        const char* type;
        bool converts;
        bool asked;
    };
    // An explicit utf8 or cp437 settles the matter without asking for the terminal type, even
    // against it, as for the xterm set to cp437. Only auto and unset ask.
    const Case cases[] = {
        {"auto, xterm", nullptr, "XTERM", true, true},
        {"auto, a BBS terminal", "auto", "ANSI", false, true},
        {"auto, no terminal type", nullptr, "", false, true},
        {"utf8 without a terminal type", "utf8", "", true, false},
        {"cp437 for an xterm", "cp437", "xterm", false, false},
    };
    for (const Case& c : cases) {
        if (c.setting) setenv("PELZO_CHARSET", c.setting, 1);
        else unsetenv("PELZO_CHARSET");
        int asked = 0;
        auto typed = std::make_unique<TypedLine>(c.type, &asked);
        // Taken before the move: the line now belongs to what WithCallerCharset returns, and inner
        // may be used only while that lives.
        TypedLine* inner = typed.get();
        std::unique_ptr<HostLine> line = WithCallerCharset(std::move(typed));
        const uint8_t box = 0xDB;
        // The result counts the door's bytes, so it is 1 even when the glyph goes out as three.
        EXPECT_EQ(line->Write(&box, 1), 1u) << c.name;
        EXPECT_EQ(inner->sent, c.converts ? "█" : "\xdb") << c.name;
        // Looked at after the write, so it does not matter whether the question comes at wrapping
        // or at the first output.
        EXPECT_EQ(asked > 0, c.asked) << c.name;
    }
    unsetenv("PELZO_CHARSET");
}

TEST(Utf8Line, OutputWaitsForASlowLineAndInputIsDecoded) {
    auto end = std::make_shared<MemoryLineEnd>();
    std::unique_ptr<HostLine> line = MakeUtf8Line(MakeMemoryLine(end));
    // Room for the first glyph's three bytes and one byte of the second, so the output is cut
    // inside a character.
    end->SetWriteRoom(4);
    const std::string art = "\xc9\xcd\xcd\xbb!";  // 4 glyphs of 3 bytes, then "!"
    // All 5 door bytes are taken although only 4 of the 13 converted bytes fit; the other 9 wait
    // in the wrapper.
    EXPECT_EQ(line->Write(reinterpret_cast<const uint8_t*>(art.data()), art.size()), art.size());
    EXPECT_EQ(end->TakeSent(), "╔\xe2");
    EXPECT_TRUE(line->WantsWrite());
    end->SetUnlimitedWriteRoom();
    EXPECT_EQ(line->Write(nullptr, 0), 0u);  // pushes on what waits
    EXPECT_EQ(end->TakeSent(), "\x95\x90═╗!");
    EXPECT_FALSE(line->WantsWrite());

    // C3 is the first half of é (C3 A9). It must not show in this read; the next one completes it
    // as the single byte 82.
    end->Send("caf\xc3");
    uint8_t got[16];
    std::size_t n = line->Read(got, sizeof got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), n), "caf");
    end->Send("\xa9");
    n = line->Read(got, sizeof got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), n), "\x82");

    end->HangUp();
    EXPECT_TRUE(line->HungUp());
    // The byte still counts as taken: a result of 0 would look like a line that is merely full.
    EXPECT_EQ(line->Write(reinterpret_cast<const uint8_t*>("x"), 1), 1u);  // into a dead line
}

}  // namespace
}  // namespace platform
