// DOOR32.SYS and DOOR.SYS as any BBS program, editor or broken disk may leave
// them, through the bridge's reader:
//
// - a file is either read or refused with one line "<name> line N: expected
//   ..." whose N is a line the format has;
// - a call that was read names a caller and, on a serial or telnet line, a
//   handle the door can take;
// - the time written back reads back as that time (whole minutes where the
//   format carries minutes), and leaves every other field as it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/bbs_drop_files.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kName = "door.sys";
constexpr int kMaxLine = 52;

void CheckRefusal(const std::string& error) {
    const std::string head = std::string(kName) + " line ";
    FUZZ_CHECK(error.starts_with(head), "error without the file and line: %s", error.c_str());
    std::size_t i = head.size();
    int line = 0;
    for (; i < error.size() && error[i] >= '0' && error[i] <= '9' && i < head.size() + 3; ++i)
        line = line * 10 + (error[i] - '0');
    FUZZ_CHECK(line >= 1 && line <= kMaxLine, "error names no line of the format: %s", error.c_str());
    FUZZ_CHECK(error.compare(i, 11, ": expected ") == 0, "error says nothing expected: %s", error.c_str());
    FUZZ_CHECK(error.find('\n') == std::string::npos, "error is more than one line: %s", error.c_str());
}

void CheckTimeBack(const BbsCall& call, std::string_view bytes, int32_t seconds) {
    const std::string back = WithTimeLeft(call, bytes, seconds);
    BbsCall again;
    std::string error;
    FUZZ_CHECK(ParseBbsDropFile(kName, back, &again, &error), "time written back breaks the file: %s",
               error.c_str());
    const int64_t kept = seconds < 0 ? 0 : seconds;
    const int64_t want = call.format == BbsDropFormat::kDoor32Sys ? kept / 60 * 60 : kept;
    FUZZ_CHECK(again.secondsLeft == want, "time back %d read as %lld, want %lld", seconds,
               static_cast<long long>(again.secondsLeft), static_cast<long long>(want));
    FUZZ_CHECK(again.format == call.format && again.line == call.line && again.handle == call.handle &&
                   again.userName == call.userName && again.ansi == call.ansi && again.speed == call.speed &&
                   again.securityLevel == call.securityLevel && again.node == call.node,
               "time back changed another field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BbsCall call;
    std::string error;
    if (!ParseBbsDropFile(kName, bytes, &call, &error)) {
        CheckRefusal(error);
        return 0;
    }
    FUZZ_CHECK(error.empty(), "read, but with an error: %s", error.c_str());
    FUZZ_CHECK(!call.userName.empty(), "a call without a caller's name");
    if (call.line != CallerLineKind::kStdio)
        FUZZ_CHECK(call.handle >= 0 && call.handle <= (1 << 20), "handle %d out of range", call.handle);
    // The time from the input's own bytes, so both small and large values and
    // the overtime are reached.
    int32_t seconds = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i)
        seconds = static_cast<int32_t>((static_cast<uint32_t>(seconds) << 8) | data[i]);
    CheckTimeBack(call, bytes, seconds);
    CheckTimeBack(call, bytes, 2700);
    return 0;
}
