#pragma once
// The shared text helpers every subsystem uses.
#include <cstdint>
#include <string>
#include <string_view>

// A copy with a..z turned into A..Z; every other byte unchanged.
std::string UpperCase(std::string_view text);

// Decimal text of a signed 32-bit value.
std::string IntToStr(int32_t value);

// Leading spaces, optional sign, then decimal digits or "$" and hex digits;
// anything else after that (a trailing space too), an empty text or an
// overflow gives 0 with *error set. error may be null.
int32_t StrToInt(std::string_view text, bool* error = nullptr);

// The text in a field of exactly width characters (a width above 50 counts as
// 50); a longer text keeps its first width characters.
std::string PadLeft(std::string_view text, int width);
std::string PadRight(std::string_view text, int width);
