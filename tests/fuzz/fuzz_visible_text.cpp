// What the sysop's terminal gets of a name from a file: whatever the bytes,
// the visible form holds no control character a terminal would obey (C0,
// DEL, C1, as bytes or as UTF-8), is well-formed UTF-8, and keeps every
// printable character of the input in order.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/host/visible_text.h"
#include "platform/screen/local_message.h"

namespace {

// Decodes well-formed UTF-8; false at the first ill-formed sequence.
bool NextCodePoint(std::string_view s, std::size_t& i, char32_t& cp) {
    const uint8_t lead = static_cast<uint8_t>(s[i]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    cp = n == 1 ? lead : lead & (0xFFu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const uint8_t b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = platform::VisibleText(in);
    // At most \xNN for every byte.
    FUZZ_CHECK(out.size() <= 4 * in.size(), "grew to %zu from %zu", out.size(), in.size());
    std::size_t i = 0;
    while (i < out.size()) {
        char32_t cp = 0;
        FUZZ_CHECK(NextCodePoint(out, i, cp), "ill-formed UTF-8 at %zu", i);
        FUZZ_CHECK(!(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)), "control U+%04X at %zu", unsigned(cp), i);
    }
    // Every printable ASCII byte of the input survives, in order.
    std::size_t at = 0;
    for (char c : in) {
        if (c < 0x20 || c > 0x7E) continue;
        at = out.find(c, at);
        FUZZ_CHECK(at != std::string::npos, "printable 0x%02X lost", unsigned(c));
        ++at;
    }
    return 0;
}
