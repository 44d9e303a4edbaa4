#pragma once
// Running a child program, as DOS's EXEC does, in one of two ways: on a
// pseudo-terminal of the child's own, whose bytes the door carries to and
// from the caller (the door goes on supervising the session meanwhile), or
// directly on the caller's line, with the door waiting until it ends.
//
// Either way the child is started without a shell: the DOS command tail is
// split at blanks, and every word that names an existing file under the DOS
// name rules is passed as that file's host path. The child runs in a process
// group of its own and never outlives the door: it is killed when the door
// dies (even by SIGKILL), and every end of the door hangs it up first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Why the program cannot be run, as one line for the sysop ("COMSPEC
// \"/bin\" is a directory"); empty when it can be tried. `what` names the
// program in the text ("COMSPEC").
std::string ChildProgramProblem(std::string_view what, std::string_view program);

// The child's argument words for a DOS command tail (exposed for tests).
std::vector<std::string> ChildArguments(std::string_view commandTail);

// The direct way: before the start the cards hand their lines what they hold
// and a telnet line settles (the caller's late option answers read, never a
// command left half read); the child gets the local terminal in its normal
// mode and in the foreground, and COMn set for every line the cards hold, so
// that it reaches the same callers. While it runs, a hang-up, terminate,
// interrupt or quit signal to the door is passed on to the child's process
// group, which is killed when it has not ended within the grace; the signal
// stays recorded for the door to act on. Afterwards the door's screen comes
// back. False when the program could not be started, with the reason in *why.
bool RunChildProgram(std::string_view program, std::string_view commandTail, std::string* why = nullptr);

// The way on a terminal of the child's own: what the child is told.
struct ChildTerminalSetup {
    int comNumber = 1;        // COMn names the terminal
    uint16_t cols = 80, rows = 25;
    std::string term;         // TERM; empty: as the door's environment has it
};

// Starts the program on a new pseudo-terminal: its standard input, output
// and error are that terminal (its controlling terminal, in a session of its
// own), COMn and TERM set as the setup says. Returns at once; false when it
// could not be started, with the reason in *why.
bool StartChildOnTerminal(std::string_view program, std::string_view commandTail, const ChildTerminalSetup& setup,
                          std::string* why);
// True from the start until the child has ended and everything it wrote has
// been taken with ChildOutput.
bool ChildActive();
// What the child wrote, up to n bytes; 0 when nothing waits. After a read
// that took less than asked for, the terminal is read again only once the
// idle wait saw it readable (or a pause ended): a relay alternates the two.
std::size_t ChildOutput(uint8_t* data, std::size_t n);
// True while the child's terminal processes output (its usual mode, until
// the child makes it raw): a lone LF it writes is then a line end, which the
// relay sends as CR LF. The terminal itself leaves line ends alone.
bool ChildCooksOutput();
// While paused (the caller's line has no room), the idle wait does not wake
// for the child's output.
void ChildPauseOutput(bool paused);
// Bytes for the child to read, as typed on its terminal; the count its
// terminal took now.
std::size_t ChildInput(const uint8_t* data, std::size_t n);
// The child's terminal gets this size (the child is told by SIGWINCH).
void ChildTerminalResize(uint16_t cols, uint16_t rows);
// Once ChildActive went false: the terminal closed, the child reaped.
void ChildDone();

// Ends a child that still runs, of either way: its process group gets the
// hang-up signal (the terminate, interrupt or quit signal when the door got
// one), then SIGKILL once it has not ended within the grace. Nothing when no
// child runs. Installed as an exit handler with the first child, so every
// end of the door runs it.
void EndChildProgram();

// The grace (milliseconds) between the signal and SIGKILL: 5 seconds.
uint32_t ChildGraceMillis();

}  // namespace platform
