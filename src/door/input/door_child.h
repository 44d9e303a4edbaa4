#pragma once
// Running another program (a door's batch file through the command
// interpreter) in the middle of a session.
//
// By default the program runs on a terminal of its own: the door carries its
// output to the caller through the session port (and the capture file) and
// draws it on the local screen through the ANSI interpreter; the caller's
// keys and the sysop's ordinary keys go to it. The session stays supervised
// meanwhile, as in any wait for a key: a lost carrier, the time used up,
// inactivity, a hang-up or terminate signal, Alt-H and Alt-X end the child
// (hung up, killed after a grace) and the session; F10, Alt-S, PgUp, PgDn
// and the other sysop keys work as at a prompt. When the child ends the
// status line is drawn afresh and the script goes on.
//
// With PELZO_CHILD_LINE=direct the program gets the caller's line itself
// (for a file-transfer door that must speak its own protocol) and the door
// waits; a signal meanwhile is passed on to it, and the session then ends.
#include <string>
#include <string_view>

// False when the program could not be started, with the reason in *why; the
// result of a program that ran is not looked at. Does not return when the
// session ends meanwhile (the record written back, exit code 0).
bool DoorRunChild(std::string_view program, std::string_view commandTail, std::string* why);
