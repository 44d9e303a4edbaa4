/*
 * Translates between the PC's byte values and Unicode through one 256-entry table indexed by the
 * byte. Going to Unicode or UTF-8 is a direct lookup; going back is the ASCII shortcut, then a
 * search of the same table, so an edit to the table changes both directions.
 */
#include "platform/host/cp437.h"

#include <array>

namespace platform {
namespace {

// Byte 0 and FFh draw as blanks on the PC; 20h-7Eh are ASCII.
constexpr std::array<char16_t, 256> kGlyphs = {
    // 00h-0Fh
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    // 10h-1Fh
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    // 20h-2Fh
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    // 30h-3Fh
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    // 40h-4Fh
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    // 50h-5Fh
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    // 60h-6Fh
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    // 70h-7Fh
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    // 80h-8Fh
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    // 90h-9Fh
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    // A0h-AFh
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    // B0h-BFh
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    // C0h-CFh
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    // D0h-DFh
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    // E0h-EFh
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    // F0h-FFh
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

}  // namespace

// A uint8_t cannot exceed 255, so the index needs no range check.
char32_t Cp437ToUnicode(uint8_t ch) { return kGlyphs[ch]; }

// On false, *ch is left as it was. Control code points such as U+000A fail, because the table
// holds pictures at those positions.
bool UnicodeToCp437(char32_t cp, uint8_t* ch) {
    if (cp >= 0x20 && cp < 0x7F) {
        *ch = static_cast<uint8_t>(cp);
        return true;
    }
    // Starts at 1 because byte 0 shares its blank with 20h; a space has already returned as 20h
    // above.
    for (std::size_t i = 1; i < kGlyphs.size(); ++i) {
        if (i >= 0x20 && i < 0x7F) continue;
        if (kGlyphs[i] == cp) {
            *ch = static_cast<uint8_t>(i);
            return true;
        }
    }
    return false;
}

// Byte 0 yields a space, not a NUL.
std::string Cp437ToUtf8(uint8_t ch) {
    char32_t cp = kGlyphs[ch];
    std::string out;
    // Table entries are single char16_t units, so three bytes are the longest form needed.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // 82h is U+00E9, which becomes C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // DBh is U+2588, which becomes E2 96 88.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace platform
