#pragma once
// Module state that the compiler builds into the program image, so that no
// start-up code writes its pages before the door uses them. clang (14, as here) cannot
// constant-initialize libstdc++'s std::string, so a clang build (the fuzz
// targets) initializes such state at start-up instead.
#if defined(__clang__)
#define PELZO_CONSTINIT
#else
#define PELZO_CONSTINIT constinit
#endif
