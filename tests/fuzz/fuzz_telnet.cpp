// The telnet decoder on bytes a caller can send. Two kinds of input:
//
// - raw: the bytes go to the decoder as they are, whole, cut at an offset
//   taken from the input, and one byte per call; all three must give the same
//   data, answers and option states, no call may give more bytes than it got,
//   an FF in the data needs an IAC IAC in the input, and the answers are
//   well-formed and agree only to what the server supports;
// - built: the input is read as a list of data runs and commands, encoded as
//   a client would send them; the decoded data must be exactly the data runs
//   (with CR NUL and CR LF taken as one CR), and a window size sent after the
//   client agreed to NAWS must arrive.
//
// Both also encode the input and check that every FF is doubled and that the
// decoder gives the data back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/host/telnet_protocol.h"

using platform::TelnetProtocol;
namespace tn = platform::telnet;

namespace {

using fuzz::Reader;

bool WeWill(uint8_t option) { return option == tn::OPT_ECHO || option == tn::OPT_SGA; }
bool WeDo(uint8_t option) { return option == tn::OPT_SGA || option == tn::OPT_NAWS || option == tn::OPT_TTYPE; }

std::vector<uint8_t> DecodeAll(TelnetProtocol& p, const uint8_t* in, std::size_t n) {
    // Exactly n bytes of room, so that writing more is an overflow the
    // address sanitizer reports.
    std::vector<uint8_t> out(n ? n : 1);
    std::size_t got = p.Decode(in, n, out.data());
    FUZZ_CHECK(got <= n, "%zu bytes decoded from %zu", got, n);
    out.resize(got);
    return out;
}

std::vector<uint8_t> Answers(const TelnetProtocol& p) {
    return std::vector<uint8_t>(p.Answers(), p.Answers() + p.AnswerCount());
}

// The answers are IAC, a verb and an option each, or the request for the
// terminal type (IAC SB TTYPE SEND IAC SE); the server agrees (WILL, DO) only
// to the options it supports. A queue never holds more than its room;
// answers taken as they came may add up to more.
void CheckAnswers(const std::vector<uint8_t>& a, bool queued = true) {
    constexpr uint8_t kAskType[] = {tn::IAC, tn::SB, tn::OPT_TTYPE, tn::TTYPE_SEND, tn::IAC, tn::SE};
    if (queued) FUZZ_CHECK(a.size() <= tn::kMaxAnswers, "%zu answers queued", a.size());
    std::size_t i = 0;
    while (i < a.size()) {
        FUZZ_CHECK(a[i] == tn::IAC, "answer at %zu starts with %u", i, a[i]);
        FUZZ_CHECK(i + 2 < a.size(), "answer at %zu cut short", i);
        const uint8_t verb = a[i + 1], option = a[i + 2];
        if (verb == tn::SB) {
            FUZZ_CHECK(i + sizeof kAskType <= a.size() && std::memcmp(&a[i], kAskType, sizeof kAskType) == 0,
                       "subnegotiation answer at %zu is not the terminal-type request", i);
            i += sizeof kAskType;
            continue;
        }
        FUZZ_CHECK(verb >= tn::WILL && verb <= tn::DONT, "answer verb %u", verb);
        if (verb == tn::WILL) FUZZ_CHECK(WeWill(option), "agreed WILL %u", option);
        if (verb == tn::DO) FUZZ_CHECK(WeDo(option), "agreed DO %u", option);
        i += 3;
    }
}

void CheckOptions(const TelnetProtocol& p) {
    for (int o = 0; o < 256; ++o) {
        const auto option = static_cast<uint8_t>(o);
        if (p.Us(option) != TelnetProtocol::Side::No) FUZZ_CHECK(WeWill(option), "us on for option %d", o);
        if (p.Him(option) != TelnetProtocol::Side::No) FUZZ_CHECK(WeDo(option), "him on for option %d", o);
    }
}

void CheckSameState(const TelnetProtocol& a, const TelnetProtocol& b, const char* how) {
    FUZZ_CHECK(a.CurrentState() == b.CurrentState(), "%s: state %d vs %d", how, int(a.CurrentState()),
               int(b.CurrentState()));
    for (int o = 0; o < 256; ++o) {
        const auto option = static_cast<uint8_t>(o);
        FUZZ_CHECK(a.Us(option) == b.Us(option) && a.Him(option) == b.Him(option), "%s: option %d differs", how, o);
    }
    FUZZ_CHECK(a.WindowWidth() == b.WindowWidth() && a.WindowHeight() == b.WindowHeight(), "%s: window size", how);
    FUZZ_CHECK(a.DroppedSubnegotiations() == b.DroppedSubnegotiations(), "%s: dropped subnegotiations", how);
    FUZZ_CHECK(a.TerminalType() == b.TerminalType() && a.TerminalTypeSettled() == b.TerminalTypeSettled(),
               "%s: terminal type", how);
}

// The CR rule of the decoder: a NUL or LF right after a CR belongs to it.
std::vector<uint8_t> WithCrRule(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r;
    bool afterCr = false;
    for (uint8_t b : data) {
        if (afterCr && (b == 0 || b == '\n')) {
            afterCr = false;
            continue;
        }
        r.push_back(b);
        afterCr = b == '\r';
    }
    return r;
}

void CheckEncode(const uint8_t* in, std::size_t n, std::size_t room) {
    std::vector<uint8_t> out(room ? room : 1);
    std::size_t written = 0;
    const std::size_t taken = TelnetProtocol::Encode(in, n, out.data(), room, &written);
    FUZZ_CHECK(taken <= n && written <= room, "took %zu of %zu, wrote %zu into %zu", taken, n, written, room);
    std::vector<uint8_t> want;
    for (std::size_t i = 0; i < taken; ++i) {
        want.push_back(in[i]);
        if (in[i] == tn::IAC) want.push_back(tn::IAC);
    }
    FUZZ_CHECK(want.size() == written && (written == 0 || std::memcmp(want.data(), out.data(), written) == 0),
               "encoded bytes are not the input with FF doubled");
    if (taken < n) {
        const std::size_t need = in[taken] == tn::IAC ? 2 : 1;
        FUZZ_CHECK(written + need > room, "stopped at byte %zu although it fit", taken);
    }
    if (taken == n) {
        TelnetProtocol p;
        std::vector<uint8_t> back = DecodeAll(p, out.data(), written);
        FUZZ_CHECK(back == WithCrRule(std::vector<uint8_t>(in, in + n)), "decode of encode is not the data");
        FUZZ_CHECK(p.AnswerCount() == 0, "plain data was answered");
    }
}

void RawInput(Reader& r, bool start) {
    const uint8_t splitByte = r.Byte();
    const uint8_t* in = r.data + r.pos;
    const std::size_t n = r.size - r.pos;
    const std::size_t split = n ? (splitByte * n) / 255 : 0;

    TelnetProtocol whole, cut, single;
    if (start) {
        whole.Start();
        cut.Start();
        single.Start();
    }
    const std::vector<uint8_t> wholeOut = DecodeAll(whole, in, n);
    std::vector<uint8_t> cutOut = DecodeAll(cut, in, split);
    const std::vector<uint8_t> rest = DecodeAll(cut, in + split, n - split);
    cutOut.insert(cutOut.end(), rest.begin(), rest.end());

    // One byte per call, the answers taken after every call as a line that
    // sends at once would take them.
    std::vector<uint8_t> singleOut, singleAnswers = Answers(single);
    single.ConsumeAnswers(single.AnswerCount());
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<uint8_t> one = DecodeAll(single, in + i, 1);
        singleOut.insert(singleOut.end(), one.begin(), one.end());
        const std::vector<uint8_t> a = Answers(single);
        singleAnswers.insert(singleAnswers.end(), a.begin(), a.end());
        single.ConsumeAnswers(single.AnswerCount());
        FUZZ_CHECK(single.AnswerCount() == 0, "answers left after taking them all");
    }

    FUZZ_CHECK(wholeOut == cutOut, "data cut at %zu of %zu differs from whole", split, n);
    FUZZ_CHECK(wholeOut == singleOut, "data fed a byte at a time differs from whole");
    FUZZ_CHECK(Answers(whole) == Answers(cut), "answers cut at %zu differ", split);
    CheckSameState(whole, cut, "cut");
    CheckAnswers(Answers(whole));
    CheckAnswers(singleAnswers, false);
    CheckOptions(whole);
    CheckOptions(single);
    // A full queue drops answers (and keeps the option as it was), so the
    // drained decoder agrees with the whole one only while that never happened.
    if (whole.AnswerCount() + 3 <= tn::kMaxAnswers) {
        CheckSameState(whole, single, "single");
        FUZZ_CHECK(Answers(whole) == singleAnswers, "answers differ when taken after every byte");
    }

    // An FF reaches the data only from an IAC IAC in the input.
    std::size_t ffOut = 0, pairsIn = 0;
    for (uint8_t b : wholeOut) ffOut += b == tn::IAC;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (in[i] == tn::IAC && in[i + 1] == tn::IAC) {
            ++pairsIn;
            ++i;
        }
    }
    FUZZ_CHECK(ffOut <= pairsIn, "%zu FF in the data from %zu IAC IAC pairs", ffOut, pairsIn);
}

// A client's stream built from the input, with the data it must give.
struct Built {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> data;  // expected decoded bytes
    bool afterCr = false;
    bool nawsAgreed = false;
    bool windowSent = false;
    uint16_t width = 0, height = 0;
    uint32_t dropped = 0;

    void Data(uint8_t b) {
        stream.push_back(b);
        if (b == tn::IAC) stream.push_back(tn::IAC);
        if (afterCr && (b == 0 || b == '\n')) {
            afterCr = false;
            return;
        }
        data.push_back(b);
        afterCr = b == '\r';
    }
    void Command(std::initializer_list<uint8_t> bytes) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        afterCr = false;
    }
};

void BuiltInput(Reader& r, bool start) {
    Built b;
    while (r.More()) {
        const uint8_t kind = r.Byte();
        switch (kind % 8) {
            case 0:
            case 1:
            case 2: {
                const int len = r.Byte() % 16;
                for (int i = 0; i < len; ++i) b.Data(r.Byte());
                break;
            }
            case 3: {
                uint8_t c = r.Byte();
                if (c >= tn::SB) c = tn::NOP;  // anything below SB carries nothing
                b.Command({tn::IAC, c});
                break;
            }
            case 4: {
                const uint8_t verb = static_cast<uint8_t>(tn::WILL + r.Byte() % 4);
                const uint8_t option = (kind & 0x80) ? tn::OPT_NAWS : r.Byte();
                b.Command({tn::IAC, verb, option});
                if (option == tn::OPT_NAWS && verb == tn::WILL) b.nawsAgreed = true;
                if (option == tn::OPT_NAWS && verb == tn::WONT) b.nawsAgreed = false;
                break;
            }
            case 5: {
                uint8_t option = (kind & 0x80) ? tn::OPT_NAWS : r.Byte();
                if (option == tn::IAC) option = tn::OPT_TTYPE;
                std::size_t len = r.Byte();
                if (kind & 0x40) len = 4;
                if ((kind & 0x60) == 0x20) len += 400;  // now and then one too long to keep
                std::vector<uint8_t> payload(len);
                for (auto& p : payload) p = r.Byte();
                b.Command({tn::IAC, tn::SB, option});
                for (uint8_t p : payload) {
                    b.stream.push_back(p);
                    if (p == tn::IAC) b.stream.push_back(tn::IAC);
                }
                b.Command({tn::IAC, tn::SE});
                if (len > tn::kMaxSubnegotiation) {
                    ++b.dropped;
                } else if (option == tn::OPT_NAWS && b.nawsAgreed && len == 4) {
                    b.windowSent = true;
                    b.width = static_cast<uint16_t>(payload[0] << 8 | payload[1]);
                    b.height = static_cast<uint16_t>(payload[2] << 8 | payload[3]);
                }
                break;
            }
            case 6:
                b.Data('\r');
                b.Data((kind & 0x80) ? 0 : '\n');
                break;
            case 7: b.Data(tn::IAC); break;
        }
    }

    TelnetProtocol whole, cut;
    if (start) {
        whole.Start();
        cut.Start();
    }
    const std::vector<uint8_t> got = DecodeAll(whole, b.stream.data(), b.stream.size());
    FUZZ_CHECK(got == b.data, "decoded %zu bytes, the client sent %zu data bytes", got.size(), b.data.size());
    const std::size_t split = b.stream.size() / 2 + (b.data.size() % 7);
    const std::size_t at = split < b.stream.size() ? split : b.stream.size();
    std::vector<uint8_t> cutOut = DecodeAll(cut, b.stream.data(), at);
    const std::vector<uint8_t> rest = DecodeAll(cut, b.stream.data() + at, b.stream.size() - at);
    cutOut.insert(cutOut.end(), rest.begin(), rest.end());
    FUZZ_CHECK(cutOut == got, "built stream cut at %zu differs", at);
    CheckSameState(whole, cut, "built cut");

    using S = TelnetProtocol::State;
    FUZZ_CHECK(whole.CurrentState() == S::Data || whole.CurrentState() == S::CrSeen,
               "stream of whole commands ends in state %d", int(whole.CurrentState()));
    FUZZ_CHECK(whole.DroppedSubnegotiations() == b.dropped, "%u subnegotiations dropped, %u too long",
               whole.DroppedSubnegotiations(), b.dropped);
    CheckAnswers(Answers(whole));
    CheckOptions(whole);
    // With room left in the answer queue every NAWS offer was taken up.
    if (whole.AnswerCount() + 3 <= tn::kMaxAnswers && b.windowSent) {
        FUZZ_CHECK(whole.WindowWidth() == b.width && whole.WindowHeight() == b.height,
                   "window %ux%u, the client sent %ux%u", whole.WindowWidth(), whole.WindowHeight(), b.width,
                   b.height);
    }
    if (!b.windowSent) FUZZ_CHECK(whole.WindowWidth() == 0 && whole.WindowHeight() == 0, "window size from nowhere");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const uint8_t mode = r.Byte();
    const std::size_t body = r.pos;
    if (mode & 1) {
        BuiltInput(r, (mode & 2) != 0);
    } else {
        RawInput(r, (mode & 2) != 0);
    }
    const std::size_t room = size > body ? (data[body] * 3u) % (size - body + 8) : 0;
    CheckEncode(data + body, size - body, room);
    CheckEncode(data + body, size - body, 2 * (size - body));
    return 0;
}
