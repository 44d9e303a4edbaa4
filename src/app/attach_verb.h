#pragma once
// `pelzolog --attach <node>`: the sysop's seat at a running door.

// True when the command line asks for the attach verb.
bool IsAttachVerb(int argc, char** argv);
// Watches the node's door and sends it the sysop's keys; returns the exit
// code (0 detached or the door ended, 1 when it could not attach).
int RunAttachVerb(int argc, char** argv);
