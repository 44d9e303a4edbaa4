#pragma once
// What the caller's terminal shows: the PC's characters (code page 437, as
// BBS terminals do) or UTF-8 (as PuTTY, xterm, tmux and a telnet client in
// any of them do today). The door speaks CP437; for a UTF-8 caller the line
// is wrapped so that every CP437 byte the door sends reaches the caller as
// its glyph in UTF-8, and every character the caller types comes back as its
// CP437 byte ("?" where CP437 has none). Control bytes and ANSI sequences
// pass unchanged both ways. Everything the door sends to the caller passes
// here, a child program relayed through the door's port included.
//
// PELZO_CHARSET decides: "cp437" never converts, "utf8" always does, "auto"
// (the default) converts for a telnet client whose terminal type is one of
// today's UTF-8 terminals. A line without telnet (a device, a pty, stdio,
// fd:N) reports no terminal type: its bytes stay as they are unless "utf8" is set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/host/host_line.h"

namespace platform {

enum class CharsetSetting : uint8_t { Auto, Cp437, Utf8 };

// PELZO_CHARSET, in any case ("utf-8" counts as "utf8"); unset, empty or
// anything else is Auto.
CharsetSetting CharsetFromEnvironment();

// The longest a telnet client is given to report its terminal type.
constexpr uint32_t kTerminalTypeWaitMillis = 300;

// Whether a terminal type names a terminal that shows UTF-8 (xterm, tmux,
// screen, PuTTY and the like); BBS terminals (ansi, ansi-bbs, syncterm,
// pcansi, cp437 ...) and unknown names do not.
bool TerminalTypeIsUtf8(std::string_view type);

// The line as the caller is to get it: under PELZO_CHARSET, either as it is
// or converting to and from UTF-8. Asks a telnet line for its terminal type
// (waiting at most kTerminalTypeWaitMillis) only under Auto.
std::unique_ptr<HostLine> WithCallerCharset(std::unique_ptr<HostLine> line);
// The converting wrapper itself.
std::unique_ptr<HostLine> MakeUtf8Line(std::unique_ptr<HostLine> inner);

// CP437 to UTF-8, without I/O: bytes below 80h as they are, the others as
// their glyph's UTF-8 (two or three bytes). Returns how many input bytes fit
// whole into out (room bytes); *written gets the bytes put there.
std::size_t EncodeCp437AsUtf8(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t room,
                              std::size_t* written);

// UTF-8 to CP437, without I/O; a character split across calls is kept.
class Utf8Decoder {
public:
    // Decodes n bytes into out (never more than n come out). A character
    // CP437 has comes out as its byte, any other as "?"; a byte that cannot
    // start or continue a character is a "?", and a character cut short by
    // the next one's start is dropped.
    std::size_t Decode(const uint8_t* in, std::size_t n, uint8_t* out);

private:
    // Whether b completes a character; *ch is then its CP437 byte.
    bool Take(uint8_t b, uint8_t* ch);
    char32_t codePoint_ = 0;
    char32_t least_ = 0;  // the smallest code point of this length: longer forms are not accepted
    int missing_ = 0;     // continuation bytes still to come
};

}  // namespace platform
