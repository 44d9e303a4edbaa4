#pragma once
// The PC's character set (code page 437) as Unicode: the glyphs the screen
// shows for every byte, control characters included.
#include <cstdint>
#include <string>

namespace platform {

char32_t Cp437ToUnicode(uint8_t ch);
// The byte whose glyph is code point cp; false when code page 437 has none.
bool UnicodeToCp437(char32_t cp, uint8_t* ch);
// UTF-8 of the glyph, as a terminal shows it.
std::string Cp437ToUtf8(uint8_t ch);

}  // namespace platform
