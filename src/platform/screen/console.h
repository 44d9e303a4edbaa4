#pragma once
// The local console on the virtual text screen: a window, a 1-based cursor
// within it and a current text attribute (foreground bits 0-3 with bit 3
// bright, background bits 4-6, blink bit 7).
#include <cstdint>

namespace platform {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

void ConsoleInit();  // whole-screen window, start-up attribute, cursor home
void ConWindow(int left, int top, int right, int bottom);  // screen coordinates
void ConWindowRect(int* left, int* top, int* right, int* bottom);
bool ConGotoXY(int col, int row);  // within the window; outside: ignored, false
int ConWhereX();
int ConWhereY();
void ConWhere(int* col, int* row);  // both in one look
void ConClrScr();
void ConClrEol();
void ConTextColor(int colour);       // 0-15; clears blink; 16+ adds blink as in Turbo
void ConTextBackground(int colour);  // 0-7
void ConHighVideo();
void ConLowVideo();
void ConNormVideo();                 // the start-up attribute
uint8_t ConTextAttr();
void ConSetTextAttr(uint8_t attr);
void ConWriteChar(char c);
void ConWrite(const char* text, int length);
void ConWriteLine(const char* text, int length);  // text, then CR LF

// Bells sounded so far (tests can see the speaker).
int ConBellCount();

}  // namespace platform
