#pragma once
// The door session's state: one instance, shared by the session, output and
// input parts of the door library.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/counted_string.h"
#include "door/session/drop_files.h"
#include "platform/host/files.h"

struct PortRecord;

struct DoorSessionState {
    uint8_t NodeNumber = 0;
    CountedString<80> BbsPath;
    NodeConfigRecord NodeConfig;  // the library's copy: read at start, never written
    DoorInfoRecord DoorInfo;      // the library's copy: written back by DoorShutdown
    platform::TextFile CaptureFile;
    bool CaptureOpen = false;
    PortRecord* Port = nullptr;   // the session port; nullptr when none
    char TerminalMode[4] = "ASC"; // "ANS" or "ASC"
    uint8_t LocalX = 1, LocalY = 1, BottomRow = 25;
    uint8_t LineCount = 0;
    uint8_t LastWriteLen = 0;
    char LastBackground = 0;      // none yet
    bool SysopInterrupt = false;
    bool LastKeyLocal = false;
    uint32_t SessionStartTick = 0, StatusRefreshTick = 0, LastKeyTick = 0;
    bool TimeWarningGiven = false;
    bool CallerColoursReset = false;  // the end's ESC[0m has gone to the caller
};

extern DoorSessionState Session;

// What the caller's terminal is sent: ANSI sequences or plain text. Session
// keeps it as its text ("ANS" or "ASC"); code reads and sets it by name.
enum class TerminalMode : uint8_t { Ascii, Ansi };
inline TerminalMode SessionTerminalMode() {
    return std::string_view(Session.TerminalMode, 3) == "ANS" ? TerminalMode::Ansi : TerminalMode::Ascii;
}
inline bool AnsiTerminal() { return SessionTerminalMode() == TerminalMode::Ansi; }
inline void SetSessionTerminalMode(TerminalMode mode) {
    std::memcpy(Session.TerminalMode, mode == TerminalMode::Ansi ? "ANS" : "ASC", sizeof Session.TerminalMode);
}

// Tests: a fresh session state.
void ResetSessionState();
