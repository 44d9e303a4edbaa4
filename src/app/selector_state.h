#pragma once
// The logon selector's own state, apart from the door library's: its copies
// of the drop files (read once, never written back), the caller's preference
// and the command line's node text.
#include <string>

#include "app/prefs.h"
#include "door/session/drop_files.h"

struct SelectorState {
    NodeConfigRecord NodeConfig;
    DoorInfoRecord DoorInfo;
    LogonPrefRecord Pref;
    bool SaveRequested = false;  // set by the configure menu: Enter true, Esc false
    std::string NodeText;        // the first argument exactly as typed
    std::string MessageFile;     // the message file while a message is shown, else empty
};

extern SelectorState Selector;

// Tests: a fresh state.
void ResetSelectorState();
