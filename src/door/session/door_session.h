#pragma once
// The door library's life: initialisation at start-up (text-file driver,
// session start tick, DoorStartup) and the orderly end of a session.

// Runs the door library's start-up; ends the program with the door's fatal
// messages when the command line, SYSTEM, the drop files or the port fail.
void DoorLibraryInit();
void DoorShutdown();
