#pragma once
// Names table-driven cases after their `name` field, so that a case keeps its
// name from build to build and can be run alone with ctest -R. A name written
// as words ("CR alone", "std::exit") becomes one word in camel case, since a
// test name holds letters, digits and underscores only.
#include <cctype>
#include <string>

namespace support {

inline std::string CaseWord(const std::string& words) {
    std::string name;
    bool upper = true;
    for (const char c : words) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_') {
            name += upper ? static_cast<char>(std::toupper(u)) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name.empty() ? std::string("Unnamed") : name;
}

// For cases named by the text they feed in: letters and digits stand as they
// are, every other byte as a word, so that texts that differ only in their
// punctuation still get names of their own.
inline std::string SpelledName(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string name;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case ' ': name += "_Sp_"; break;
            case '$': name += "Hex"; break;
            case '+': name += "Plus"; break;
            case '-': name += "Minus"; break;
            case '.': name += "Dot"; break;
            case ':': name += "Colon"; break;
            case '/': name += "_Slash_"; break;
            case '\\': name += "_Bs_"; break;
            default:
                if (std::isalnum(u)) {
                    name += c;
                } else {
                    name += "_x";
                    name += kHex[u >> 4];
                    name += kHex[u & 0xF];
                    name += '_';
                }
        }
    }
    return name.empty() ? std::string("Empty") : name;
}

struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return CaseWord(info.param.name);
    }
};

}  // namespace support
