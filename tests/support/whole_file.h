#pragma once
// A file's bytes read or written in one go, as the tests set up and check
// drop files, logs and scripts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace support {

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace support
