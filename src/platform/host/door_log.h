#pragma once
// The door's log: one line per start, end, refusal and failure, appended to
// PelzoLog.log in the door's directory, or to the file PELZO_LOG names
// ("off": no log). A BBS host rarely keeps what a door writes to standard
// error, and under a pty that reaches the caller, so this is where a sysop
// finds why a call went wrong. Writing the log never fails the program: a
// line that cannot be written is dropped.
//
// A line: "2026-12-25 11:10:26 pelzolog[4242] node 1: end, exit 0: carrier lost"
#include <string>
#include <string_view>

namespace platform {

// Turns the log on for this process: the program's name and the node it
// serves (as given, made visible) head every line. `directory` holds
// PelzoLog.log when PELZO_LOG is unset; empty: the current directory.
void DoorLogBegin(std::string_view program, std::string_view node, std::string_view directory = {});

// One event as one line ("start: ...", "refused: ..."). Control bytes in it
// are shown as \xNN, so a drop file's text cannot forge lines.
void DoorLog(std::string_view event);

// How the program is about to end; the line is written with the exit code
// when it ends (DoorLogProgramEnd). A later call replaces an earlier one.
void DoorLogEndHow(std::string_view how);
// The same for an end that is a failure (a start-up failure, a runtime error).
void DoorLogFailure(std::string_view what);
// The end's line with the exit code: "end, exit N: how" or "failed, exit N:
// what"; once per process. DosExit calls it.
void DoorLogProgramEnd(int exitCode);

// The file the lines go to now; empty when the log is off or not begun.
std::string DoorLogPath();

}  // namespace platform
