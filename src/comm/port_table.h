#pragma once
// The table of open ports and the four interrupt entries, as the driver sees
// them. The door uses only port.h.
#include "comm/port.h"

// The variable of slot 1..36 (an open takes it, a close clears it).
PortRecord*& PortTableRef(int Slot);

// Interrupt entries 1..4: in use while the port in the slot of the same number
// is open.
bool PortEntryInUse(int Entry);
void PortEntrySetInUse(int Entry, bool InUse);
void PortEntriesFree();

// Every slot empty and the NullDriver in the operation table.
void PortTableInit();

// Closes every port still open, in slot order, through its CloseHook with the
// slot itself as the pointer variable. Installed as an exit handler.
void PortExitHandler();
