#pragma once
// Scratch directories of the tests, in the temporary directory. A fixture
// removes its directory in TearDown; a death test's child that runs the
// test again from the start ("threadsafe" style) makes a directory of its own
// and never gets to TearDown, so every directory made here is also removed
// when the process that made it exits. A forked child (the "fast" style)
// shares its parent's directory and leaves it alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace support {

namespace scratch_internal {
inline std::vector<std::pair<pid_t, std::filesystem::path>>& Made() {
    static std::vector<std::pair<pid_t, std::filesystem::path>> made;
    return made;
}
inline void RemoveMade() {
    for (const auto& [pid, path] : Made()) {
        if (pid != getpid()) continue;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}
}  // namespace scratch_internal

// path (a directory or a file) is removed when this process exits.
inline void RemoveAtExit(const std::filesystem::path& path) {
    // The list first: made after the handler was hooked, it would be
    // destroyed before the handler runs.
    auto& made = scratch_internal::Made();
    static const bool hooked = std::atexit(scratch_internal::RemoveMade) == 0;
    (void)hooked;
    made.emplace_back(getpid(), path);
}

// The running test's name as one directory entry: a parameterised test's
// "Name/Case" would otherwise make a directory inside a directory. Cut to 32
// characters: the door takes SYSTEM and the drop directory's name up to 80
// characters, and the process id keeps parallel tests apart already.
inline std::string TestEntryName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name.substr(0, 32);
}

// A fresh, empty directory for the running test: prefix, the process id (so
// parallel runs stay apart) and the test's name.
inline std::filesystem::path FreshScratchDir(const std::string& prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "_" + TestEntryName());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    RemoveAtExit(dir);
    return dir;
}

}  // namespace support
