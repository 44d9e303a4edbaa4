/*
 * Converts between text and 32-bit integers, upper-cases ASCII letters and fits text into
 * fixed-width fields. The functions share no state and return new values; number parsing reports
 * failure through an optional flag, and both padding functions take their width through the same
 * clamp.
 */
#include "core/strings.h"

std::string UpperCase(std::string_view text) {
    std::string r(text);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string IntToStr(int32_t value) { return std::to_string(value); }

namespace {

// Letters get 10 to 15 in either base, and the final comparison rejects them for decimal: 'A' in
// base 10 gives -1.
int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// A negative width must become 0 before the callers cast it to size_t, where it would turn into a
// huge length.
int ClampWidth(int width) {
    if (width < 0) return 0;
    return width > 50 ? 50 : width;
}

}  // namespace

int32_t StrToInt(std::string_view text, bool* error) {
    auto fail = [error]() {
        if (error) *error = true;
        return 0;
    };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    int base = 10;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The sign may stand before a hex number too: "-$0A" is -10.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= text.size()) return fail();
    // Hex is read as the 32-bit pattern ($FFFFFFFF is -1), decimal must fit.
    int64_t value = 0;
    const int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
    for (; i < text.size(); ++i) {
        int d = DigitValue(text[i], base);
        if (d < 0) return fail();
        value = value * base + d;
        // Checked after every digit, so value stays within 32 bits before the next multiplication
        // and the 64-bit arithmetic cannot overflow.
        if (value > limit) return fail();
    }
    if (error) *error = false;
    if (base == 16) {
        uint32_t pattern = static_cast<uint32_t>(value);
        // Negated as unsigned, which wraps without overflow: "-$0A" becomes FFFFFFF6h, that is
        // -10.
        return static_cast<int32_t>(negative ? 0u - pattern : pattern);
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::string PadLeft(std::string_view text, int width) {
    std::size_t w = static_cast<std::size_t>(ClampWidth(width));
    if (text.size() >= w) return std::string(text.substr(0, w));
    return std::string(w - text.size(), ' ') + std::string(text);
}

std::string PadRight(std::string_view text, int width) {
    std::size_t w = static_cast<std::size_t>(ClampWidth(width));
    if (text.size() >= w) return std::string(text.substr(0, w));
    return std::string(text) + std::string(w - text.size(), ' ');
}
