#pragma once
// The door's input part put where the parts below it call on it: the session
// start draws the status line and the session end counts the time left, the
// file display's prompts wait through the key routine and the line input.

// Installs all of it; the door does so once before the session starts, and a
// test's fresh start again.
void InstallDoorInput();
