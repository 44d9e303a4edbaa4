#pragma once
// The door's ends by a runtime error, as the Pascal runtime reports them on
// the PC's screen, and the heap budget whose overflow is one of them.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// "Runtime error N at PLACE" on the local console (and standard error when
// headless), then the exit handlers, then exit code N.
[[noreturn]] void RuntimeError(int code, std::string_view place);
// RuntimeError(code, place + " " + name) when code is not 0.
void CheckIo(int code, std::string_view place, std::string_view name);

// The door's heap: blocks counted against 256 KB; a block that does not fit
// is the heap overflow (runtime error 203).
void* HeapGetMem(std::size_t size);
void HeapFreeMem(void* block, std::size_t size);
uint32_t HeapMemAvail();

}  // namespace platform
