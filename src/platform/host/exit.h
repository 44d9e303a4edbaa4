#pragma once
// Program end: the exit handlers, run once at every end.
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

}  // namespace platform
