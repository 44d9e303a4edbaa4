#pragma once
// Between the virtual screen, the keyboard and the terminal display.
#include <cstdint>

namespace platform {

// After every change of the screen: while a long burst of output runs without
// a key poll, the display still catches up now and then. Cheap when headless.
void DisplayAfterChange();

// Whole-width scrolls of the screen since the hints were last taken, in
// order, so that the display can scroll the terminal instead of redrawing
// every moved cell. Returns the count, or -1 when more happened than fit.
struct ScrollHint {
    int top, bottom;  // screen rows, 1-based
    int count;        // lines moved up
};
constexpr int kMaxScrollHints = 8;
int ScreenTakeScrollHints(ScrollHint* hints);

// One key from the attached terminal, without waiting: a character (Unicode)
// or a curses key code; None when no key is waiting or no terminal is there.
enum class TermKeyKind { None, Char, Code };
TermKeyKind DisplayReadTerminalKey(uint32_t* value);

}  // namespace platform
