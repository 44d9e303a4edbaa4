#pragma once
// Command line and environment as DOS gave them to the program.
#include <string>
#include <string_view>

namespace platform {

void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string ParamStr(int n);  // 1-based; empty past the count

// The name is upper-cased (at most 31 characters); a missing variable gives
// the empty text.
std::string GetEnv(std::string_view name);
// Whether the variable is set at all (GetEnv cannot tell unset from empty).
bool EnvDefined(std::string_view name);

}  // namespace platform
