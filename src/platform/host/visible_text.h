#pragma once
// Text for the sysop's terminal and the door's log, made visible: what a
// drop file, the environment or the command line says can show there but
// cannot act on the terminal or forge a line.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Text from files, the environment or the command line, made harmless for a
// terminal: printable UTF-8 passes as it is; control characters (C0, DEL,
// C1) and bytes that are not UTF-8 show as \xNN, so an escape sequence in a
// drop file cannot retitle or clear the sysop's terminal. The small square
// 0xFE that marks the door's messages becomes its UTF-8 glyph.
std::string VisibleText(std::string_view text);

// Length of the well-formed UTF-8 sequence at text[i] and its code point in
// *cp; 0 when the bytes there are not one (overlong forms and surrogates
// included).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t* cp);

}  // namespace platform
