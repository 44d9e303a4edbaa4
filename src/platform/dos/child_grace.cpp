// How long a child program's group has to end after the hang-up signal
// before it is killed: long enough for a door to write its files back.
#include "platform/dos/child.h"

namespace platform {

uint32_t ChildGraceMillis() { return 5000; }

}  // namespace platform
