#pragma once
// Program end: exit handlers, the runtime error report, the heap budget.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Exit handlers run at every end of the program, normal or not (exit code,
// runtime error, terminating signal), the last installed first, each once.
using ExitHandler = void (*)();
void AddExitHandler(ExitHandler handler);
[[noreturn]] void DosExit(int code);
// Runs the handlers not yet run, the last installed first. Code that ends the
// program on its own (a signal handler) calls it for an orderly end.
void RunExitHandlers();
// The interrupt and quit handlers in place now (else at the first
// AddExitHandler); they only record the signal (platform/host/signals.h).
void InstallEndSignalHandlers();
// Tests: forgets the installed handlers without running them.
void ExitHandlersReset();
// Runs once after every exit handler, at any end: the serial cards hand the
// host line what they still hold, so the caller's last text is not lost.
void SetFinalExitHandler(ExitHandler handler);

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
void HeapReset();  // tests: a fresh heap

}  // namespace platform
