#pragma once
// Texts of the door: one length byte followed by at most N characters.
// Assigning a longer text cuts it to N; joining cuts the result at 255.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class CountedString {
    static_assert(N >= 1 && N <= 255, "a counted string holds 1..255 characters");

public:
    static constexpr std::size_t kCapacity = N;

    CountedString() = default;
    CountedString(std::string_view text) { Assign(text); }
    CountedString(const char* text) { Assign(text ? std::string_view(text) : std::string_view()); }
    template <std::size_t M>
    CountedString(const CountedString<M>& other) { Assign(other.View()); }

    void Assign(std::string_view text) {
        std::size_t n = text.size() < N ? text.size() : N;
        bytes_[0] = static_cast<uint8_t>(n);
        if (n) std::memcpy(bytes_.data() + 1, text.data(), n);
    }
    CountedString& operator=(std::string_view text) { Assign(text); return *this; }
    CountedString& operator=(const char* text) { Assign(text ? std::string_view(text) : std::string_view()); return *this; }
    template <std::size_t M>
    CountedString& operator=(const CountedString<M>& other) { Assign(other.View()); return *this; }

    // A length byte above N (an image filled from outside) counts as N, so a
    // read never leaves the string's own bytes.
    std::size_t Length() const { return bytes_[0] < N ? bytes_[0] : N; }
    bool Empty() const { return bytes_[0] == 0; }
    // Characters are counted from 1, as the length byte sits at 0.
    char& operator[](std::size_t i) { return reinterpret_cast<char&>(bytes_[i]); }
    char operator[](std::size_t i) const { return static_cast<char>(bytes_[i]); }
    std::string_view View() const { return {reinterpret_cast<const char*>(bytes_.data() + 1), Length()}; }
    std::string Str() const { return std::string(View()); }

    // Appends as far as the capacity allows.
    void Append(std::string_view text) {
        std::size_t room = N - Length();
        std::size_t n = text.size() < room ? text.size() : room;
        if (n) std::memcpy(bytes_.data() + 1 + Length(), text.data(), n);
        bytes_[0] = static_cast<uint8_t>(Length() + n);
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }
    void SetLength(std::size_t n) { bytes_[0] = static_cast<uint8_t>(n < N ? n : N); }

    // The whole image, length byte first: N+1 bytes, as stored in records.
    const uint8_t* Bytes() const { return bytes_.data(); }
    uint8_t* Bytes() { return bytes_.data(); }
    static constexpr std::size_t ByteSize() { return N + 1; }

    friend bool operator==(const CountedString& a, const CountedString& b) { return a.View() == b.View(); }
    friend bool operator==(const CountedString& a, std::string_view b) { return a.View() == b; }

private:
    std::array<uint8_t, N + 1> bytes_{};
};

using String255 = CountedString<255>;

// Joining: the result is cut at 255 characters.
template <std::size_t A, std::size_t B>
String255 operator+(const CountedString<A>& a, const CountedString<B>& b) {
    String255 r(a.View());
    r.Append(b.View());
    return r;
}
template <std::size_t A>
String255 operator+(const CountedString<A>& a, std::string_view b) {
    String255 r(a.View());
    r.Append(b);
    return r;
}
template <std::size_t A>
String255 operator+(std::string_view a, const CountedString<A>& b) {
    String255 r(a);
    r.Append(b.View());
    return r;
}
