#pragma once
// Bringing the door's parts up, in their fixed order, before the logon
// selector's main body runs.
void SystemStartup();
