// Text made harmless for a terminal, and the UTF-8 reading it rests on.
#include "platform/host/visible_text.h"

#include <cstdint>

#include "platform/host/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kSquare = 0xFE;  // never part of UTF-8

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

void AppendEscaped(std::string& out, uint8_t byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

// i must lie below text.size(), as the lead byte is read unchecked. *cp is written only on
// success, so the returned length has to be looked at first.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t* cp) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    std::size_t n;
    char32_t value, least;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // least is the smallest code point that needs this many bytes. C0 and C1 are left out as
        // leads because they could only spell overlong forms.
        n = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The lead ranges alone let some bad forms through: E0 80 AF decodes to 0x2F, below 0x800, and
    // F4 90 80 80 to 0x110000, so both are refused here.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return n;
}

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Tested before decoding, which would refuse 0xFE and have it escaped.
        if (static_cast<uint8_t>(text[i]) == kSquare) {
            out += Cp437ToUtf8(kSquare);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = Utf8SequenceAt(text, i, &cp);
        // A bad sequence costs one byte only, so reading resumes right after it: E2 41 gives \xe2
        // and then a plain A.
        if (n == 0 || IsControl(cp)) {
            // A control character given as UTF-8 (C1) is escaped byte by byte.
            const std::size_t bad = n == 0 ? 1 : n;
            for (std::size_t k = 0; k < bad; ++k) AppendEscaped(out, static_cast<uint8_t>(text[i + k]));
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace platform
