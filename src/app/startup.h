#pragma once
// Bringing the system's parts up, in their fixed order, before the logon
// selector's main body runs.
void SystemStartup();
