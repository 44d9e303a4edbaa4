// The command line as DOS hands it over: one tail of blank-separated words,
// so an argument the shell passed with a blank in it counts as two here.
#include "platform/host/env.h"

#include <cstdlib>
#include <vector>

#include "core/constinit.h"

namespace platform {
namespace {

constexpr std::size_t kMaxEnvName = 31;

struct CommandLine {
    std::string program;
    std::vector<std::string> words;
};
PELZO_CONSTINIT CommandLine g;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void SetCommandLine(int argc, char** argv) {
    g = CommandLine{};
    if (argc > 0 && argv[0]) g.program = argv[0];
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] ? argv[i] : "";
        std::size_t p = 0;
        while (p < arg.size()) {
            while (p < arg.size() && IsBlank(arg[p])) ++p;
            std::size_t start = p;
            while (p < arg.size() && !IsBlank(arg[p])) ++p;
            if (p > start) g.words.emplace_back(arg.substr(start, p - start));
        }
    }
}

int ParamCount() { return static_cast<int>(g.words.size()); }

std::string ParamStr(int n) {
    if (n == 0) return g.program;
    if (n < 0 || n > ParamCount()) return {};
    return g.words[static_cast<std::size_t>(n - 1)];
}

namespace {
const char* Lookup(std::string_view name) {
    std::string key(name.substr(0, kMaxEnvName));
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::getenv(key.c_str());
}
}  // namespace

std::string GetEnv(std::string_view name) {
    const char* value = Lookup(name);
    return value ? value : "";
}

bool EnvDefined(std::string_view name) { return Lookup(name) != nullptr; }

}  // namespace platform
