#pragma once
// The terminal display: the virtual screen shown on standard output when it
// is a terminal and not the caller's line; otherwise the door is headless.
#include <string>

namespace platform {

// Decides at start-up whether to attach (call once, after the console).
void DisplayInit();
bool DisplayAttached();
// Local messages (start-up failures, the runtime error report) also go to
// standard error: true when headless and standard error is not the caller's
// line.
bool MessagesToStderr();
// Around a child program: the terminal back in its normal mode, then taken
// again and the screen redrawn whole.
void DisplaySuspend();
void DisplayResume();
// At exit: terminal mode restored, last screen left readable.
void DisplayShutdown();

// A line of the program's own below the 25 rows of the screen, shown when
// the terminal has room for it (the attach program's detach key); empty: none.
void DisplaySetFooter(const std::string& text);

// Tests and benchmarks: shows the screen on the terminal at ttyPath (keys
// read from it too), whatever standard output is. False when it cannot.
bool DisplayAttachTo(const char* ttyPath);
// Whether the terminal at path is one of the caller's lines that the COMn
// variables name (then the door stays headless on it).
bool TerminalIsCallersLine(const char* path);

}  // namespace platform
