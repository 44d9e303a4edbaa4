#pragma once
// Running a child program and waiting for it, as DOS's EXEC does.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Runs the program (a DOS name or a host path) with the DOS command tail,
// without a shell: the tail is split at blanks, and every word that names an
// existing file under the DOS name rules is passed as that file's host path.
// Before the start the cards hand their lines what they hold; the child gets
// the local terminal in its normal mode, the OS's own signal handling,
// and COMn set for every line the cards hold, so that it reaches the same
// callers. Afterwards the door's handling and screen come back. False when
// the program could not be started (the failure is not reported).
bool RunChildProgram(std::string_view program, std::string_view commandTail);

// The child's argument words for a DOS command tail (exposed for tests).
std::vector<std::string> ChildArguments(std::string_view commandTail);

}  // namespace platform
