#include "platform/screen/terminal_keys.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace platform {
namespace {

// Key codes for sequences taught to curses here: the PC scan code above
// every code curses uses itself.
constexpr int kPcScanKeyBase = 0x2000;

enum Modifier { kPlain, kShift, kCtrl, kAlt, kModifierCount };

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
constexpr std::array<int, kModifierCount> kXtermModifier = {1, 2, 5, 3};

// F1..F12 by modifier.
constexpr uint8_t kFunctionScan[kModifierCount][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// The cursor and editing keys. The PC gives Shift with them the plain code.
struct NavKey {
    char csiFinal;   // ESC [ 1 ; m X form, 0 when none
    int csiNumber;   // ESC [ n ; m ~ form, 0 when none
    uint8_t scan[kModifierCount];
};
constexpr NavKey kNavKeys[] = {
    {'A', 0, {0x48, 0x48, 0x8D, 0x98}},  // Up
    {'B', 0, {0x50, 0x50, 0x91, 0xA0}},  // Down
    {'C', 0, {0x4D, 0x4D, 0x74, 0x9D}},  // Right
    {'D', 0, {0x4B, 0x4B, 0x73, 0x9B}},  // Left
    {'H', 1, {0x47, 0x47, 0x77, 0x97}},  // Home
    {'F', 4, {0x4F, 0x4F, 0x75, 0x9F}},  // End
    {0, 2, {0x52, 0x52, 0x92, 0xA2}},    // Insert
    {0, 3, {0x53, 0x53, 0x93, 0xA3}},    // Delete
    {0, 5, {0x49, 0x49, 0x84, 0x99}},    // PgUp
    {0, 6, {0x51, 0x51, 0x76, 0xA1}},    // PgDn
    {0, 7, {0x47, 0x47, 0x77, 0x97}},    // Home (rxvt)
    {0, 8, {0x4F, 0x4F, 0x75, 0x9F}},    // End (rxvt)
};

// ESC [ n ~ numbers of F5..F12 (F1..F4 have their own forms).
constexpr int kFunctionCsiNumber[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};

// Curses' own codes for keys whose sequences come from the terminal
// description.
struct CursesKey {
    int code;
    uint8_t scan;
};
constexpr CursesKey kCursesKeys[] = {
    {KEY_UP, 0x48},     {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D},  {KEY_HOME, 0x47},
    {KEY_END, 0x4F},    {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},     {KEY_DC, 0x53},
    {KEY_BTAB, 0x0F},   {KEY_A1, 0x47},    {KEY_A3, 0x49},    {KEY_B2, 0x4C},     {KEY_C1, 0x4F},
    {KEY_C3, 0x51},     {KEY_SR, 0x48},    {KEY_SF, 0x50},    {KEY_SLEFT, 0x4B},  {KEY_SRIGHT, 0x4D},
    {KEY_SHOME, 0x47},  {KEY_SEND, 0x4F},  {KEY_SNEXT, 0x51}, {KEY_SPREVIOUS, 0x49}, {KEY_SIC, 0x52},
    {KEY_SDC, 0x53},    {KEY_FIND, 0x47},  {KEY_SELECT, 0x4F},
};

// Terminal descriptions number the modified function keys on from F12:
// F13-F24 Shift, F25-F36 Ctrl, F49-F60 Alt (F37-F48 Ctrl-Shift: no PC key).
struct FunctionBlock {
    int first;  // curses function key number of F1 in this block
    Modifier modifier;
};
constexpr FunctionBlock kFunctionBlocks[] = {{1, kPlain}, {13, kShift}, {25, kCtrl}, {49, kAlt}};

// Alt-A..Alt-Z and Alt-1..Alt-0.
constexpr uint8_t kAltLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t kAltDigitScan[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

void Define(const char* sequence, uint8_t scan) { define_key(sequence, kPcScanKeyBase + scan); }

// The Linux console has no modifier forms: with Shift, F1..F10 send what its
// description lists as F11..F20 (ESC [ 23 ~ ... ESC [ 34 ~), the xterm
// sequences of F11 and F12 among them. Its own F11 and F12 are those of
// Shift-F1 and Shift-F2, keys the door has no use for, so Shift wins: the
// sysop's macros sit on Shift-F1..F10.
void DefineLinuxConsoleShiftKeys() {
    const char* kf13 = tigetstr(const_cast<char*>("kf13"));
    if (kf13 == nullptr || kf13 == reinterpret_cast<char*>(-1) || std::string_view(kf13) != "\033[25~") return;
    for (int f = 0; f < 10; ++f) {
        char name[8];
        std::snprintf(name, sizeof name, "kf%d", 11 + f);
        const char* seq = tigetstr(name);
        if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
        Define(seq, kFunctionScan[kShift][f]);
    }
}

}  // namespace

void DefineTerminalKeys() {
    char seq[32];
    for (int m = 0; m < kModifierCount; ++m) {
        const int p = kXtermModifier[static_cast<std::size_t>(m)];  // m counts from 0
        for (int f = 0; f < 12; ++f) {
            const uint8_t scan = kFunctionScan[m][f];
            if (m == kPlain) {
                std::snprintf(seq, sizeof seq, "\033[%d~", kFunctionCsiNumber[f]);
                Define(seq, scan);
                if (f < 4) {
                    std::snprintf(seq, sizeof seq, "\033O%c", 'P' + f);
                    Define(seq, scan);
                }
                if (f < 5) {  // the Linux console's F1-F5
                    std::snprintf(seq, sizeof seq, "\033[[%c", 'A' + f);
                    Define(seq, scan);
                }
                continue;
            }
            std::snprintf(seq, sizeof seq, "\033[%d;%d~", kFunctionCsiNumber[f], p);
            Define(seq, scan);
            if (f < 4) {
                std::snprintf(seq, sizeof seq, "\033[1;%d%c", p, 'P' + f);
                Define(seq, scan);
                std::snprintf(seq, sizeof seq, "\033O%d%c", p, 'P' + f);  // older xterm
                Define(seq, scan);
            }
        }
        for (const NavKey& k : kNavKeys) {
            const uint8_t scan = k.scan[m];
            if (k.csiFinal) {
                if (m == kPlain) {
                    std::snprintf(seq, sizeof seq, "\033[%c", k.csiFinal);
                    Define(seq, scan);
                    std::snprintf(seq, sizeof seq, "\033O%c", k.csiFinal);
                    Define(seq, scan);
                } else {
                    std::snprintf(seq, sizeof seq, "\033[1;%d%c", p, k.csiFinal);
                    Define(seq, scan);
                }
            }
            if (k.csiNumber) {
                if (m == kPlain)
                    std::snprintf(seq, sizeof seq, "\033[%d~", k.csiNumber);
                else
                    std::snprintf(seq, sizeof seq, "\033[%d;%d~", k.csiNumber, p);
                Define(seq, scan);
            }
        }
    }
    DefineLinuxConsoleShiftKeys();
}

bool ScanCodeForTerminalKey(int code, uint8_t* scan) {
    if (code >= kPcScanKeyBase && code < kPcScanKeyBase + 0x100) {
        *scan = static_cast<uint8_t>(code - kPcScanKeyBase);
        return true;
    }
    for (const FunctionBlock& b : kFunctionBlocks) {
        if (code >= KEY_F(b.first) && code < KEY_F(b.first + 12)) {
            *scan = kFunctionScan[b.modifier][code - KEY_F(b.first)];
            return true;
        }
    }
    for (const CursesKey& k : kCursesKeys) {
        if (k.code == code) {
            *scan = k.scan;
            return true;
        }
    }
    return false;
}

bool PlainByteForTerminalKey(int code, uint8_t* byte) {
    switch (code) {
        case KEY_ENTER:
            *byte = 13;
            return true;
        case KEY_BACKSPACE:
            *byte = 8;
            return true;
        default:
            return false;
    }
}

bool AltScanCode(uint32_t ch, uint8_t* scan) {
    if (ch >= 'a' && ch <= 'z') {
        *scan = kAltLetterScan[ch - 'a'];
    } else if (ch >= 'A' && ch <= 'Z') {
        *scan = kAltLetterScan[ch - 'A'];
    } else if (ch >= '0' && ch <= '9') {
        *scan = kAltDigitScan[ch - '0'];
    } else {
        return false;
    }
    return true;
}

}  // namespace platform
