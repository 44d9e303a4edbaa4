#include "app/attach_verb.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/strings.h"
#include "door/session/drop_files.h"
#include "platform/host/env.h"
#include "platform/seat/seat.h"

namespace {

constexpr std::string_view kVerb = "--attach";

int Fail(const std::string& text) {
    std::fprintf(stderr, "pelzolog: %s\n", text.c_str());
    return 1;
}

}  // namespace

bool IsAttachVerb(int argc, char** argv) { return argc >= 2 && argv[1] == kVerb; }

int RunAttachVerb(int argc, char** argv) {
    if (argc != 3) return Fail("usage: pelzolog --attach <node>");
    bool bad = false;
    const int32_t node = StrToInt(argv[2], &bad);
    if (bad || node < 1 || node > 255) return Fail("the node must be a number from 1 to 255");
    const uint8_t nodeNumber = static_cast<uint8_t>(node);

    // The seat sits in the node's drop directory unless PELZO_RUN names
    // another place; the drop directory also tells root whose door to trust
    // (its drop files' owner), so it is looked up whenever SYSTEM is set.
    std::string dropDir;
    std::string system = platform::GetEnv("SYSTEM");
    if (system.empty() && platform::SeatUsesDropDir())
        return Fail("SYSTEM must name the BBS directory (or PELZO_RUN the seat directory)");
    if (!system.empty()) {
        if (system.back() != '\\') system += '\\';
        const std::string configName = system + "CONFIG." + IntToStr(node);
        NodeConfigRecord config;
        const char* step = nullptr;
        const int rc = ReadNodeConfig(configName, config, &step);  // opened for reading only
        if (rc == 0) dropDir = config.DropDir();
        else if (platform::SeatUsesDropDir()) return Fail("cannot read " + configName + " (error " + IntToStr(rc) + ")");
    }
    const std::string path = platform::SeatSocketPath(nodeNumber, dropDir);
    if (path.empty())
        return Fail(dropDir.empty() ? "PELZO_RUN is off: the doors offer no seat"
                                    : "the drop directory " + dropDir + " is not there");
    return platform::SeatAttach(path, nodeNumber, dropDir);
}
