#pragma once
// What the fuzz targets share besides their checks: reading the input as a
// stream of values, and a directory of the process's own for the files a
// target writes (removed when the process ends).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz {

// Reads the input front to back; past the end every byte is 0.
struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    std::string Text(std::size_t n) {
        n = std::min(n, size - pos);
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
        return v;
    }
    double Double() {
        uint64_t bits = uint64_t{U32()} | uint64_t{U32()} << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

// One directory per target and process; the first call makes it.
inline const std::filesystem::path& WorkDir(const char* target) {
    static const std::filesystem::path dir = [target] {
        std::filesystem::path d = std::filesystem::temp_directory_path() /
                                  ("pelzo_fuzz_" + std::string(target) + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup;
    return dir;
}

}  // namespace fuzz
