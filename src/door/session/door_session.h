#pragma once
// The door library's life: initialisation at start-up (session start tick,
// DoorStartup) and the orderly end of a session.
#include <cstdint>
#include <string_view>

// Runs the door library's start-up; ends the program with the door's fatal
// messages when the command line, SYSTEM, the drop files or the port fail.
void DoorLibraryInit();
void DoorShutdown();

// Ends the session wherever the door waits: the record written back, the
// port drained and closed, exit code 0. `how` is the end as the door's log
// names it ("the sysop hung up"); empty: a lost carrier or a terminate
// signal, as the session's state shows.
[[noreturn]] void DoorEndSession(std::string_view how = {});
// The session's end by a hang-up signal (a carrier loss) or a terminate
// signal (as Alt-H): what the program's waits do once the session runs.
[[noreturn]] void DoorEndOnSignal();

// The session start: node number, SYSTEM, both drop files, the capture file,
// the port and the local window with the status line. Returns only when all
// of it succeeded; a failure ends the program (exit code 1 for the door's own
// messages, the error number for a failed file operation).
void DoorStartup();

// (Re)opens the session port with the session's buffers, the caller's speed
// 8N1, close options cleared and DTR and RTS raised; nothing for a local
// session. A port that cannot be opened ends the program.
void OpenDoorPort();

// Clears the local screen, shows the library's title line, a rule and the
// message there (never to the caller), then ends through DoorStartupFailed.
[[noreturn]] void DoorFatal(std::string_view message);

// Every start-up failure ends here once its message has been shown (the
// fatal messages, the port that cannot be opened, the syntax line): exit code
// 1, so a BBS can tell a door that never ran from one that did. A runtime
// error keeps its own number; an orderly end is 0.
constexpr int kStartupFailedCode = 1;
[[noreturn]] void DoorStartupFailed(std::string_view message);

// The tracked cursor of the colour writes follows the console cursor, in
// screen rows (after anything drew on the local screen by itself).
void TrackConsoleCursor();

// The capture file SXCAP<node>.CAP in CaptureDir: opened for appending (or
// created), and closed; a failure is the runtime error report.
void OpenCaptureFile();
void CloseCaptureFile();

// The library's 75-character title line, as DoorFatal shows it.
std::string_view DoorTitleLine();
