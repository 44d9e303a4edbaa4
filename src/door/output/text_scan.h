#pragma once
// Finding where a run of ordinary characters ends: the first of a few stop
// characters, with one memchr per stop, each looking only before the first
// stop found so far. Long runs cost a fraction of a test per character.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

// The position of the first of the stops in text, or text.size().
inline std::size_t FindFirstStop(std::string_view text, std::initializer_list<char> stops) {
    std::size_t end = text.size();
    for (char stop : stops) {
        const void* found = std::memchr(text.data(), stop, end);
        if (found != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }
    return end;
}
