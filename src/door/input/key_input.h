#pragma once
// The door's key routine: one poll of the caller's line and the local
// keyboard, and with it the session's supervision (carrier, time limit and
// warning, inactivity, the sysop's local keys, the status clock). Every wait
// for a key in the door is a loop around DoorReadKey.
#include <cstdint>

// Cursor keys seen in the last poll (the caller's ESC [ A.. or the local
// cursor keys); all cleared at the start of every poll.
struct NavigationFlags {
    bool KeyUp = false, KeyDown = false, KeyLeft = false, KeyRight = false;
    bool KeyHome = false, KeyEnd = false;
};
extern NavigationFlags Navigation;

// True while sysop chat runs.
extern bool ChatActive;

// One poll: the key, or 0 when none arrived or the key was a sysop key that
// the routine carried out. Session.SysopInterrupt is set when the sysop ran a
// chat or sent a macro during the poll; Session.LastKeyLocal tells where the
// last key came from. Does not return when the session ends (carrier lost,
// time used up, inactivity, Alt-H or Alt-X, a hang-up or terminate signal):
// the record is written back and the door exits with code 0.
//
// A poll that finds nothing at either source sleeps in the platform's idle
// wait until input arrives, a signal comes, or the next once-a-second duty is
// due, so that a loop around it uses almost no processor time.
char DoorReadKey();
// The same poll without the idle wait, for a loop that has work of its own
// between polls (the file display's look for Ctrl-C): the key waiting now, or
// 0. Supervises as DoorReadKey does and does not return when the session
// ends.
char DoorPollKey();

// The supervision of a poll without its two key sources, for a wait that
// takes the keys itself (a child door's relay): signals, carrier, the time
// limit and its warning, inactivity (Session.LastKeyTick) and the status
// clock. Does not return when the session ends, as DoorReadKey.
void DoorSupervise();
// Carries out a sysop's local extended key (its scan code) as a poll does;
// a code without an action is dropped.
void DoorSysopKey(uint8_t scan);

// Adds the seconds (negative: takes them) to the caller's time left and
// redraws the clock when the status line is shown.
void AdjustTimeLeft(int16_t seconds);

// Tests: the key routine as at start (no chat, no flags).
void KeyInputReset();
