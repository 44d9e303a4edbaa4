// The local keyboard: PC keys in a queue, filled from the attached terminal
// (or by tests), read with the PC's rules: an extended key is 0 followed by
// its scan code.
#include "platform/screen/keyboard.h"

#include <deque>

#include "core/control_chars.h"
#include "platform/host/cp437.h"
#include "platform/screen/display_internal.h"
#include "platform/screen/terminal_keys.h"

namespace platform {
namespace {

// Ctrl-@ types no character on the PC: it reads as an extended key.
constexpr uint8_t kCtrlAtScan = 0x03;
// Keys taken from the terminal in one poll, at most.
constexpr int kKeysPerPoll = 64;

struct KeyboardState {
    std::deque<uint8_t> queue;
};

KeyboardState g;

void PushExtended(uint8_t scan) {
    g.queue.push_back(0);
    g.queue.push_back(scan);
}

void PushCharacter(uint32_t ch) {
    if (ch == kDel) {
        g.queue.push_back(kBackspace);  // the Backspace key of most terminals
        return;
    }
    if (ch == kNul) {
        PushExtended(kCtrlAtScan);
        return;
    }
    uint8_t byte = 0;
    if (ch < 0x80)
        g.queue.push_back(static_cast<uint8_t>(ch));
    else if (UnicodeToCp437(static_cast<char32_t>(ch), &byte))
        g.queue.push_back(byte);
    // Characters the PC cannot type are dropped.
}

void PushCode(uint32_t code) {
    uint8_t value = 0;
    if (ScanCodeForTerminalKey(static_cast<int>(code), &value))
        PushExtended(value);
    else if (PlainByteForTerminalKey(static_cast<int>(code), &value))
        g.queue.push_back(value);
}

// An escape sequence that no key table knows: the rest of it is dropped up
// to its final byte, so that it does not arrive as stray characters.
void SkipUnknownSequence() {
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) {
        TermKeyKind kind = DisplayReadTerminalKey(&v);
        if (kind != TermKeyKind::Char) return;
        if (v >= 0x40 && v <= 0x7E) return;
    }
}

// Esc reaches us alone (curses waited for the rest of a key sequence): the
// next character, when one came with it, makes an Alt key.
void AfterEscape() {
    uint32_t v = 0;
    TermKeyKind kind = DisplayReadTerminalKey(&v);
    uint8_t scan = 0;
    if (kind == TermKeyKind::None) {
        g.queue.push_back(kEsc);
    } else if (kind == TermKeyKind::Char && AltScanCode(v, &scan)) {
        PushExtended(scan);
    } else if (kind == TermKeyKind::Char && (v == '[' || v == 'O')) {
        SkipUnknownSequence();
    } else if (kind == TermKeyKind::Char && v == kEsc) {
        g.queue.push_back(kEsc);
        AfterEscape();
    } else {
        g.queue.push_back(kEsc);
        if (kind == TermKeyKind::Char)
            PushCharacter(v);
        else
            PushCode(v);
    }
}

void TakeTerminalKeys() {
    for (int i = 0; i < kKeysPerPoll; ++i) {
        uint32_t v = 0;
        TermKeyKind kind = DisplayReadTerminalKey(&v);
        if (kind == TermKeyKind::None) return;
        if (kind == TermKeyKind::Code)
            PushCode(v);
        else if (v == kEsc)
            AfterEscape();
        else
            PushCharacter(v);
    }
}

}  // namespace

bool KeyboardHasKey() {
    if (g.queue.empty()) TakeTerminalKeys();
    return !g.queue.empty();
}

uint8_t KeyboardTakeKey() {
    if (g.queue.empty()) return 0;
    const uint8_t key = g.queue.front();
    g.queue.pop_front();
    return key;
}

void KeyQueuePush(uint8_t key) { g.queue.push_back(key); }

}  // namespace platform
