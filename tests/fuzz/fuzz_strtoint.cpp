// StrToInt on any text a drop file, a configuration line or a sysop may hand
// it, against a reference worked out here a different way: the digits are
// gathered first, leading zeros dropped, and the value is formed in 64 bits
// only when it can fit. Decimal must fit in 32 bits (down to -2147483648);
// hex ("$") is the 32-bit pattern, negated by a "-". Every failure gives 0
// with the flag set; every success reads back from IntToStr.
//
// The first input byte picks raw text or a number-shaped text built from the
// input (spaces, sign, "$", digits, now and then a stray character), so the
// successful paths are reached as often as the failing ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/strings.h"
#include "fuzz/fuzz_check.h"

namespace {

int DigitOf(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

std::optional<int32_t> Reference(std::string_view t) {
    std::size_t i = t.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    }
    std::string_view digits = t.substr(i);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (DigitOf(c, base) < 0) return std::nullopt;
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (digits.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
    int64_t v = 0;
    for (char c : digits) v = v * base + DigitOf(c, base);
    if (base == 16) {
        const uint32_t pattern = static_cast<uint32_t>(v);
        return static_cast<int32_t>(negative ? 0u - pattern : pattern);
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

std::string NumberShaped(const uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdefABCDEF";
    std::string s;
    std::size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    const uint8_t shape = next();
    s.append(shape & 3, ' ');
    if (shape & 4) s += (shape & 8) ? '-' : '+';
    const bool hex = shape & 16;
    if (hex) s += '$';
    const std::size_t count = next() % 14;
    for (std::size_t k = 0; k < count; ++k) s += kDigits[next() % (hex ? 22 : 10)];
    if (shape & 32) s.insert(next() % (s.size() + 1), 1, static_cast<char>(next()));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text = (data[0] & 1) ? NumberShaped(data + 1, size - 1)
                                           : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    bool error = false;
    const int32_t got = StrToInt(text, &error);
    const std::optional<int32_t> want = Reference(text);
    FUZZ_CHECK(error == !want.has_value(), "\"%s\": error flag %d", text.c_str(), error);
    FUZZ_CHECK(got == want.value_or(0), "\"%s\": %d, want %d", text.c_str(), got, want.value_or(0));
    FUZZ_CHECK(StrToInt(text) == got, "\"%s\": another value without the flag", text.c_str());
    bool stale = true;  // the flag is cleared on success, not only set on failure
    StrToInt(text, &stale);
    FUZZ_CHECK(stale == error, "\"%s\": flag left as it was", text.c_str());
    if (want) {
        const std::string back = IntToStr(got);
        FUZZ_CHECK(back == std::to_string(static_cast<int64_t>(got)), "IntToStr(%d) gave \"%s\"", got, back.c_str());
        bool again = true;
        FUZZ_CHECK(StrToInt(back, &again) == got && !again, "\"%s\" does not read back", back.c_str());
    }
    return 0;
}
