// The telnet decoder against byte transcripts, each fed whole, split at every
// offset and byte by byte, so a command cut between two reads is still found.
#include "platform/host/telnet_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/telnet_bytes.h"

namespace platform {
namespace {

using namespace telnet;

using telnet_test::B;

const std::string& kStartOffers = telnet_test::kOffers;

// Data and answers are joined over all chunks of a feed, so one expected value serves however the
// input was cut.
struct Outcome {
    std::string data, answers;
};

// Copies the queued bytes out before consuming them and leaves the queue empty, so the next call
// returns only what was queued since. The length is passed along because an answer can hold a zero
// byte, as the refusal of OPT_BINARY does.
std::string TakeAnswers(TelnetProtocol& p) {
    std::string a(reinterpret_cast<const char*>(p.Answers()), p.AnswerCount());
    p.ConsumeAnswers(p.AnswerCount());
    return a;
}

std::string DecodeChunk(TelnetProtocol& p, const std::string& in) {
    // The spare byte keeps the buffer non-empty for an empty chunk, which the split at offset 0
    // produces.
    std::vector<uint8_t> out(in.size() + 1);
    std::size_t got = p.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data());
    // Decoding may shrink a chunk but never grow it. This holds for each chunk alone: a CR held
    // back until the next read would make a one-byte chunk yield two bytes and fail here.
    EXPECT_LE(got, in.size());
    return std::string(reinterpret_cast<const char*>(out.data()), got);
}

// Feeds the chunks to a connection that has just sent its offers.
Outcome Feed(TelnetProtocol& p, const std::vector<std::string>& chunks) {
    // The offers are made and thrown away first, so a case lists only the replies to its own
    // input. They still count as state: DO ECHO now answers an offer and needs no reply.
    p.Start();
    TakeAnswers(p);
    Outcome o;
    for (const std::string& c : chunks) {
        o.data += DecodeChunk(p, c);
        // Answers are drained after each chunk, so they don't pile up in the bounded queue over a
        // long feed.
        o.answers += TakeAnswers(p);
    }
    return o;
}

struct Transcript {
    const char* name;
    // Strings with a length, not C strings, since transcripts carry zero bytes; those rows are
    // built with B, as a plain literal would end at the first zero.
    std::string in;
    std::string data;
    std::string answers;
};

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::vector<Transcript>& Transcripts() {
    // Built once and shared by the three feeding tests. In "CR CR LF" both CRs pass and only the
    // LF right after the second is swallowed; in "CR then a command then LF" the command breaks
    // the pair, so the LF passes too. In the flood row each of the 20 WILL ECHO requests gets its
    // own three-byte refusal, 60 bytes in all, because a refused option stays off.
    static const std::vector<Transcript> cases = {
        {"plain text", "hello, world", "hello, world", ""},
        {"doubled FF is one data byte", B({'a', IAC, IAC, 'b'}), B({'a', 0xFF, 'b'}), ""},
        {"CR LF is one CR", "ab\r\ncd", "ab\rcd", ""},
        {"CR NUL is one CR", B({'a', '\r', 0, 'b'}), "a\rb", ""},
        {"bare CR and LF pass", "a\rb\nc", "a\rb\nc", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"NUL alone is data", B({'a', 0, 'b'}), B({'a', 0, 'b'}), ""},
        {"caller agrees to our offers: no answers",
         B({IAC, DO, OPT_ECHO, IAC, DO, OPT_SGA, IAC, WILL, OPT_SGA}), "", ""},
        {"agreement repeated: still no answers",
         B({IAC, DO, OPT_ECHO, IAC, DO, OPT_ECHO, IAC, WILL, OPT_SGA, IAC, WILL, OPT_SGA}), "", ""},
        {"unknown DO refused", B({IAC, DO, OPT_BINARY, 'x'}), "x", B({IAC, WONT, OPT_BINARY})},
        {"unknown WILL refused", B({IAC, WILL, OPT_STATUS}), "", B({IAC, DONT, OPT_STATUS})},
        {"terminal type agreed, asked for and swallowed",
         B({IAC, WILL, OPT_TTYPE, IAC, SB, OPT_TTYPE, TTYPE_IS, 'X', 'T', 'E', 'R', 'M', IAC, SE, 'z'}), "z",
         telnet_test::kAskTerminalType},
        {"terminal type refused: silence", B({IAC, WONT, OPT_TTYPE, 'z'}), "z", ""},
        {"WILL LINEMODE refused", B({IAC, WILL, OPT_LINEMODE}), "", B({IAC, DONT, OPT_LINEMODE})},
        {"WONT and DONT of an option that is off: silence",
         B({IAC, WONT, OPT_STATUS, IAC, DONT, OPT_BINARY}), "", ""},
        {"caller refuses our offer: silence", B({IAC, DONT, OPT_ECHO, 'k'}), "k", ""},
        {"caller turns echo off after agreeing",
         B({IAC, DO, OPT_ECHO, IAC, DONT, OPT_ECHO, IAC, DONT, OPT_ECHO}), "", B({IAC, WONT, OPT_ECHO})},
        {"caller turns echo back on", B({IAC, DONT, OPT_ECHO, IAC, DO, OPT_ECHO}), "", B({IAC, WILL, OPT_ECHO})},
        {"caller stops SGA after agreeing", B({IAC, WILL, OPT_SGA, IAC, WONT, OPT_SGA}), "",
         B({IAC, DONT, OPT_SGA})},
        {"NAWS agreed as asked, window size swallowed",
         B({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, 80, 0, 24, IAC, SE, 'z'}), "z", ""},
        {"NAWS with a doubled FF inside",
         B({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, IAC, IAC, 0, 24, IAC, SE}), "", ""},
        {"commands without options stripped",
         B({'a', IAC, NOP, 'b', IAC, GA, IAC, AYT, IAC, BRK, IAC, IP, IAC, DM, IAC, EC, IAC, EL, IAC, AO, 'c'}),
         "abc", ""},
        {"stray SE", B({IAC, SE, 'a'}), "a", ""},
        {"subnegotiation without an option", B({IAC, SB, IAC, SE, 'q'}), "q", ""},
        {"truncated subnegotiation ended by a command",
         B({IAC, SB, OPT_NAWS, 0, 80, IAC, WILL, OPT_LINEMODE, 'x'}), "x", B({IAC, DONT, OPT_LINEMODE})},
        {"subnegotiation ended by a new one",
         B({IAC, SB, OPT_TTYPE, 'v', IAC, SB, OPT_TTYPE, 0, 'x', IAC, SE, 'y'}), "y", ""},
        {"overlong subnegotiation dropped",
         B({IAC, SB, OPT_TTYPE}) + std::string(kMaxSubnegotiation + 100, 'a') + B({IAC, SE}) + "ok", "ok", ""},
        {"CR then a command then LF", B({'\r', IAC, NOP, '\n'}), "\r\n", ""},
        {"data FF after CR", B({'\r', IAC, IAC}), B({'\r', 0xFF}), ""},
        {"flood of requests with keys between them",
         Repeat(B({IAC, WILL, OPT_ECHO, 'k'}), 20), std::string(20, 'k'), Repeat(B({IAC, DONT, OPT_ECHO}), 20)},
    };
    return cases;
}

TEST(TelnetDecode, TranscriptsWhole) {
    for (const Transcript& t : Transcripts()) {
        // A fresh connection for each case, since agreed options would otherwise change the
        // answers of the next one.
        TelnetProtocol p;
        Outcome o = Feed(p, {t.in});
        EXPECT_EQ(o.data, t.data) << t.name;
        EXPECT_EQ(o.answers, t.answers) << t.name;
        // Every transcript ends outside a command. A decoder left in another state would take the
        // caller's next key as the rest of that command.
        EXPECT_EQ(p.CurrentState(), TelnetProtocol::State::Data) << t.name;
    }
}

TEST(TelnetDecode, TranscriptsSplitAtEveryOffset) {
    for (const Transcript& t : Transcripts()) {
        // Both ends are included, so a transcript of n bytes is run n + 1 times, and the first and
        // last runs hand the decoder one empty chunk.
        for (std::size_t cut = 0; cut <= t.in.size(); ++cut) {
            TelnetProtocol p;
            Outcome o = Feed(p, {t.in.substr(0, cut), t.in.substr(cut)});
            EXPECT_EQ(o.data, t.data) << t.name << " cut at " << cut;
            EXPECT_EQ(o.answers, t.answers) << t.name << " cut at " << cut;
        }
    }
}

TEST(TelnetDecode, TranscriptsByteByByte) {
    for (const Transcript& t : Transcripts()) {
        std::vector<std::string> bytes;
        // Builds a string of one character from a count and a byte, which keeps zero bytes as
        // chunks of length one.
        for (char c : t.in) bytes.emplace_back(1, c);
        TelnetProtocol p;
        Outcome o = Feed(p, bytes);
        EXPECT_EQ(o.data, t.data) << t.name;
        EXPECT_EQ(o.answers, t.answers) << t.name;
    }
}

TEST(TelnetNegotiation, StartOffersEchoAndSuppressGoAhead) {
    TelnetProtocol p;
    // Start is called directly here because Feed would discard the offers under test.
    p.Start();
    EXPECT_EQ(TakeAnswers(p), kStartOffers);
    p.Start();  // offers already made are not repeated
    EXPECT_EQ(TakeAnswers(p), "");
    // An offer alone doesn't switch the option on; it waits in WantYes until the caller's DO turns
    // it to Yes.
    EXPECT_EQ(p.Us(OPT_ECHO), TelnetProtocol::Side::WantYes);
    DecodeChunk(p, B({IAC, DO, OPT_ECHO}));
    EXPECT_EQ(p.Us(OPT_ECHO), TelnetProtocol::Side::Yes);
}

TEST(TelnetNegotiation, WindowSizeOnlyFromAnAgreedCallerAndOnlyWhole) {
    struct Case {
        const char* name;
        std::string in;
        // Zero for both means that no size was accepted.
        uint16_t width, height;
    };
    // Each dimension is two bytes, high byte first: 0, 132 is 132, and 1, 255 is 1 * 256 + 255 =
    // 511. The doubled FF counts as one byte, so that row still has the four bytes a size needs.
    // "short" has three, and "truncated" has four but ends in NOP instead of SE.
    const Case cases[] = {
        {"agreed", B({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, 132, 0, 50, IAC, SE}), 132, 50},
        {"wide with doubled FF", B({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 1, IAC, IAC, 0, 60, IAC, SE}), 511, 60},
        {"not agreed", B({IAC, SB, OPT_NAWS, 0, 132, 0, 50, IAC, SE}), 0, 0},
        {"short", B({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, 132, 0, IAC, SE}), 0, 0},
        {"truncated", B({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, 132, 0, 50, IAC, NOP}), 0, 0},
    };
    for (const Case& c : cases) {
        TelnetProtocol p;
        Feed(p, {c.in});
        EXPECT_EQ(p.WindowWidth(), c.width) << c.name;
        EXPECT_EQ(p.WindowHeight(), c.height) << c.name;
    }
}

// The terminal type counts from a client that agreed to tell it, the first
// answer only, without control bytes, cut at 40 characters.
TEST(TelnetNegotiation, TerminalTypeFromAnAgreedClient) {
    const std::string agreed = B({IAC, WILL, OPT_TTYPE});
    // The name goes in as it stands, without doubling FF, so a case's name must not contain that
    // byte.
    auto is = [](const std::string& name) { return B({IAC, SB, OPT_TTYPE, TTYPE_IS}) + name + B({IAC, SE}); };
    struct Case {
        const char* name;
        std::string in;
        std::string type;
        // Tells an empty type that is final, as after a refusal, from one that may still arrive.
        bool settled;
    };
    // In the control byte row ESC and CR are dropped while the printable rest of the sequence
    // stays, so ten bytes become eight.
    const Case cases[] = {
        {"nothing yet", "", "", false},
        {"agreed, not yet told", agreed, "", false},
        {"told", agreed + is("XTERM-256COLOR"), "XTERM-256COLOR", true},
        {"first answer counts", agreed + is("ANSI") + is("VT100"), "ANSI", true},
        {"refused", B({IAC, WONT, OPT_TTYPE}), "", true},
        {"not agreed", is("XTERM"), "", false},
        {"SEND from the client is no answer", agreed + B({IAC, SB, OPT_TTYPE, TTYPE_SEND, IAC, SE}), "", false},
        {"control bytes left out", agreed + is(std::string("xt\x1b[2Jerm\r")), "xt[2Jerm", true},
        {"cut at 40", agreed + is(std::string(60, 'a')), std::string(40, 'a'), true},
    };
    for (const Case& c : cases) {
        TelnetProtocol p;
        Feed(p, {c.in});
        EXPECT_EQ(p.TerminalType(), c.type) << c.name;
        EXPECT_EQ(p.TerminalTypeSettled(), c.settled) << c.name;
    }
}

// On a connection the BBS negotiated, the door asks at once: the answer
// counts without a new WILL, a refusal still stands, and the client that
// agrees now is not asked a second time.
TEST(TelnetNegotiation, TerminalTypeAskedAtOnce) {
    const std::string ask = telnet_test::kAskTerminalType;
    const std::string is = B({IAC, SB, OPT_TTYPE, TTYPE_IS, 'v', 't', IAC, SE});
    struct Case {
        const char* name;
        std::string in;
        std::string type;
        std::string answers;
    };
    const Case cases[] = {
        {"told", is, "vt", ""},
        {"agreed, then told", B({IAC, WILL, OPT_TTYPE}) + is, "vt", ""},
        {"refused, then told anyway", B({IAC, WONT, OPT_TTYPE}) + is, "", ""},
    };
    for (const Case& c : cases) {
        TelnetProtocol p;
        p.Start();
        p.AskTerminalTypeNow();
        // The second call must queue nothing, which the single ask expected below confirms.
        p.AskTerminalTypeNow();
        // Taking the queue here also empties it, so the later check sees only what the client's
        // input caused.
        EXPECT_EQ(TakeAnswers(p), kStartOffers + ask) << c.name;
        EXPECT_EQ(DecodeChunk(p, c.in), "") << c.name;
        EXPECT_EQ(p.TerminalType(), c.type) << c.name;
        EXPECT_EQ(TakeAnswers(p), c.answers) << c.name;
    }
}

// A caller flooding requests without reading the answers: the answer queue
// stays bounded, no request changes state unanswered, and once the queue
// drains the next request is answered again.
TEST(TelnetBadInput, RequestFloodKeepsAnswersBounded) {
    TelnetProtocol p;  // not started: NAWS is not asked for, so WILL NAWS needs an answer
    // The requests come to 60000 bytes, and refusing each would take as many again. The plain text
    // at the end must get through although its forerunners could not all be answered.
    std::string flood = Repeat(B({IAC, DO, 99}), 20000) + "key";
    EXPECT_EQ(DecodeChunk(p, flood), "key");
    EXPECT_LE(p.AnswerCount(), kMaxAnswers);
    std::string answers = TakeAnswers(p);
    ASSERT_FALSE(answers.empty());
    // A reply that doesn't fit is left out whole; a cut one would make the client read following
    // bytes as part of the command.
    EXPECT_EQ(answers.size() % 3, 0u);
    for (std::size_t i = 0; i < answers.size(); i += 3) EXPECT_EQ(answers.substr(i, 3), B({IAC, WONT, 99}));

    // Agreements asked for while the queue is full are not taken as made.
    std::string fill = Repeat(B({IAC, DO, 99}), 1000);
    // This must fill the queue: 1000 refusals need 3000 bytes. If kMaxAnswers grew beyond that,
    // the WILL below would be answered and the check for No would fail.
    DecodeChunk(p, fill);
    DecodeChunk(p, B({IAC, WILL, OPT_NAWS}));
    EXPECT_EQ(p.Him(OPT_NAWS), TelnetProtocol::Side::No);
    TakeAnswers(p);
    // The same request gets a reply now only because the earlier one left the state at No; an
    // option already at Yes is met with silence.
    DecodeChunk(p, B({IAC, WILL, OPT_NAWS}));
    EXPECT_EQ(TakeAnswers(p), B({IAC, DO, OPT_NAWS}));
    EXPECT_EQ(p.Him(OPT_NAWS), TelnetProtocol::Side::Yes);
}

TEST(TelnetBadInput, EndlessSubnegotiationIsSwallowedInBoundedSpace) {
    TelnetProtocol p;
    Feed(p, {B({IAC, SB, OPT_TTYPE})});
    const std::string junk(100000, 'j');
    EXPECT_EQ(DecodeChunk(p, junk), "");
    // Past the size limit the bytes are still swallowed until IAC SE, not passed on as keys.
    EXPECT_EQ(p.CurrentState(), TelnetProtocol::State::SbData);
    EXPECT_EQ(DecodeChunk(p, B({IAC, SE}) + "back"), "back");
    // Counted once for the block, not for each lost byte.
    EXPECT_EQ(p.DroppedSubnegotiations(), 1u);
}

TEST(TelnetBadInput, ArbitraryBytesNeverOverflowTheOutput) {
    // Every byte value after every state-changing prefix.
    const std::string prefixes[] = {"", B({IAC}), B({IAC, SB}), B({IAC, SB, 1}), B({IAC, SB, 1, IAC}),
                                    B({'\r'}), B({IAC, WILL}), B({IAC, DO})};
    for (const std::string& prefix : prefixes) {
        for (int b = 0; b < 256; ++b) {
            TelnetProtocol p;
            // The byte comes twice so that it is tried both right after the prefix and in the
            // state it leads to; 255 after an empty prefix thus forms a doubled FF.
            std::string in = prefix + B({b, b, 'e'});
            std::string out = DecodeChunk(p, in);
            EXPECT_LE(out.size(), in.size());
        }
    }
}

TEST(TelnetEncode, DoublesFFAndNeverSplitsAPair) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t room;
        // Input bytes used up, which is where a caller would go on with the rest; it differs from
        // the bytes written once an FF is doubled.
        std::size_t taken;
        std::string out;
    };
    // With room 3, 'a' takes one byte and the FF two, so two input bytes are taken and 'b' is
    // left. With room 2 only one byte remains for the FF, so it is not started and that byte stays
    // unused.
    const Case cases[] = {
        {"plain", "abc", 10, 3, "abc"},
        {"FF doubled", B({'a', 0xFF, 'b'}), 10, 3, B({'a', 0xFF, 0xFF, 'b'})},
        {"only FFs", B({0xFF, 0xFF}), 10, 2, B({0xFF, 0xFF, 0xFF, 0xFF})},
        {"room ends inside a pair", B({'a', 0xFF}), 2, 1, "a"},
        {"room fits the pair", B({'a', 0xFF, 'b'}), 3, 2, B({'a', 0xFF, 0xFF})},
        {"no room", "abc", 0, 0, ""},
        {"room ends in data", "abcdef", 4, 4, "abcd"},
        {"CR LF unchanged", "\r\n", 4, 2, "\r\n"},
    };
    for (const Case& c : cases) {
        // One guard byte lies behind the room, and it gives the case without room a real buffer.
        std::vector<uint8_t> out(c.room + 1, 0xEE);
        // Starts at a value no case expects, so a count that Encode failed to set would show.
        std::size_t written = 99;
        std::size_t taken = TelnetProtocol::Encode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(),
                                                   out.data(), c.room, &written);
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), written), c.out) << c.name;
        EXPECT_EQ(out[c.room], 0xEE) << c.name << ": wrote past the room";
    }
}

}  // namespace
}  // namespace platform
