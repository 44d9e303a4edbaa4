#pragma once
// What an inherited descriptor is, for tools that check a BBS's line handle
// before the door is told to use it.
namespace platform {

enum class InheritedFdKind {
    kNotOpen,   // no such descriptor in this process
    kSocket,
    kTerminal,  // a serial device or pseudo-terminal
    kOther,     // a pipe or a file
};

InheritedFdKind InspectInheritedFd(int fd);

}  // namespace platform
