#pragma once
// Running another program (a door's batch file through the command
// interpreter) in the middle of a session.
#include <string_view>

// Sends the caller everything queued so far, runs the program with the DOS
// command tail and waits for it; the port stays open and its clocks keep
// counting. When the caller hung up meanwhile (or the BBS asked the door to
// stop), the session ends there as the key routine ends it. A program that
// cannot be started is passed over in silence.
void DoorRunChild(std::string_view program, std::string_view commandTail);
