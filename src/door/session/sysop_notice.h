#pragma once
// A line for the sysop alone about what happened in the session (a door that
// could not be run): on the local screen where the session's text goes on,
// and on standard error when the door runs headless. Never sent to the caller.
#include <string_view>

void DoorSysopNotice(std::string_view text);
