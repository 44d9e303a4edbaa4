#pragma once
// The drop files other BBS programs hand a door: DOOR32.SYS (11 lines) and
// DOOR.SYS (31 lines, or 52 in the newer form). Plain text, one value a
// line, CR LF or LF line ends; lines after the last one used are ignored.
#include <cstdint>
#include <string>
#include <string_view>

enum class BbsDropFormat { kDoor32Sys, kDoorSys };

// How the caller reaches the door.
enum class CallerLineKind {
    kStdio,   // standard input and output: a pty, a local logon, a Unix BBS's DOOR.SYS
    kSerial,  // an inherited serial device descriptor
    kTelnet,  // an inherited telnet socket
};

// What the door needs to know of a call, as the BBS's file gives it.
struct BbsCall {
    BbsDropFormat format = BbsDropFormat::kDoor32Sys;
    CallerLineKind line = CallerLineKind::kStdio;
    int handle = -1;          // the inherited descriptor of kSerial and kTelnet; -1: none given
    int64_t speed = 0;        // bits a second as written; 0 or a large figure over telnet
    std::string userName;     // the alias where the file has one, else the real name
    std::string aboutCaller;  // the real name (DOOR32.SYS) or where the caller calls from (DOOR.SYS)
    std::string conferences;  // DOOR.SYS only
    int64_t securityLevel = 0;
    int64_t secondsLeft = 0;
    bool ansi = false;
    int64_t screenLines = 24;  // DOOR32.SYS does not say: a common screen
    int64_t uploads = 0, downloads = 0;
    int64_t node = 0;
    // The lines these came from, for the bridge's warnings.
    int userNameLine = 0, timeLeftLine = 0, nodeLine = 0;
};

// Reads the call from the file's bytes; `name` is the file as the sysop gave
// it, for the messages. The format follows from the first line: "COMn:" is
// DOOR.SYS, a number is DOOR32.SYS. On a fault returns false with *error as
// one line naming the file, the line and what was expected there. Whether a
// handle is open is not checked here.
bool ParseBbsDropFile(std::string_view name, std::string_view bytes, BbsCall* call, std::string* error);

// The file's bytes with the time left replaced (DOOR32.SYS: minutes on line
// 9; DOOR.SYS: seconds on line 18, minutes on line 19), every other byte and
// each line's own ending kept. A negative time is written as 0.
std::string WithTimeLeft(const BbsCall& call, std::string_view bytes, int32_t secondsLeft);
