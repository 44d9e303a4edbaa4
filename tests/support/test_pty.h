#pragma once
// Tests and benchmarks: a pseudo-terminal of 80 x 25 whose far end is read
// all the time (what a terminal would be shown is kept for a look) and can
// be typed into.
#include <cstdint>
#include <string>

namespace platform {

// Opens the pair and starts reading; the terminal's path in *slavePath.
bool TestPtyOpen(std::string* slavePath);
void TestPtyClose();
// What the terminal was sent so far (the latest 1 MB of it), and its count.
std::string TestPtyOutput();
uint64_t TestPtyBytesSent();
void TestPtyForgetOutput();
// Bytes as if typed on the terminal's keyboard.
void TestPtyType(const std::string& bytes);

}  // namespace platform
