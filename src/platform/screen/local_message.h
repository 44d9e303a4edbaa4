#pragma once
// Messages for the sysop that are not part of the session: start-up failures,
// the runtime error report, what a host line has to say while it opens. They
// go to the local screen, and to standard error as well when the door runs
// headless (where a BBS logs a door's complaints).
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

// The message on the local screen (lines separated by CR LF) and, when
// MessagesToStderr, each line made visible on standard error.
void LocalMessage(std::string_view text);

}  // namespace platform
