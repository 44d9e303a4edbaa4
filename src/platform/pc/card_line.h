#pragma once
// How a serial card gets its host line at its first register access: from
// the host's factory, or from the opener the program puts in, which also
// waits for a listen: line's caller.
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

using CardLineOpener = std::unique_ptr<HostLine> (*)(int comNumber);
void SetCardLineOpener(CardLineOpener opener);  // nullptr: the factory
std::unique_ptr<HostLine> OpenCardLine(int comNumber);

}  // namespace platform
