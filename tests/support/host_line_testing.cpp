// The test programs are linked with --wrap for OpenHostLine (see
// tests/CMakeLists.txt): every call the cards and the tests make goes to
// the stand-in below, which hands out a line given by SetTestLine and else
// opens COMn as the door does.
#include "support/host_line_testing.h"

#include <array>
#include <cstddef>
#include <utility>

namespace platform {

// OpenHostLine as the door has it, and the stand-in every call reaches,
// by the names the linker gives them.
std::unique_ptr<HostLine> RealOpenHostLine(int comNumber) __asm__("__real__ZN8platform12OpenHostLineEi");
std::unique_ptr<HostLine> WrappedOpenHostLine(int comNumber) __asm__("__wrap__ZN8platform12OpenHostLineEi");

namespace {

struct TestLines {
    std::array<std::unique_ptr<HostLine>, 9> byCom;  // index: the COM number
};

TestLines& S() {
    static TestLines lines;
    return lines;
}

}  // namespace

void SetTestLine(int comNumber, std::unique_ptr<HostLine> line) {
    if (comNumber < 1 || comNumber > 8) return;
    S().byCom[static_cast<std::size_t>(comNumber)] = std::move(line);
}

std::unique_ptr<HostLine> WrappedOpenHostLine(int comNumber) {
    if (comNumber >= 1 && comNumber <= 8) {
        if (auto& line = S().byCom[static_cast<std::size_t>(comNumber)]) return std::move(line);
    }
    return RealOpenHostLine(comNumber);
}

}  // namespace platform
