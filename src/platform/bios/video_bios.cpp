// The video BIOS answers for the virtual screen: a VGA in mode 3.
#include "platform/bios/video_bios.h"

#include "platform/screen/video_memory.h"

namespace platform {

constinit VideoBiosSetup BiosVideoSetup;

namespace {

// Function numbers in AH, and the subfunctions the detection uses.
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursorPos = 0x02;
constexpr uint8_t kReadCursor = 0x03;
constexpr uint8_t kGetVideoMode = 0x0F;
constexpr uint8_t kAlternateSelect = 0x12;  // BL: subfunction
constexpr uint8_t kAltEgaInfo = 0x10;
constexpr uint8_t kAltVideoEnable = 0x32;
constexpr uint8_t kDisplayCombination = 0x1A;  // AL=00h read
constexpr uint8_t kVideoState = 0x1C;          // AL=00h buffer size

// Display combination codes (AX=1A00h, BL).
constexpr uint8_t kDccVgaColour = 0x08;
constexpr uint8_t kDccVgaMono = 0x07;
constexpr uint8_t kDccMcgaColour = 0x0C;
constexpr uint8_t kDccMcgaMono = 0x0B;

VideoBiosSetup& g = BiosVideoSetup;

inline uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
inline void SetLo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
inline uint16_t Word(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

bool IsMono() { return g.mode == 7; }

void AlternateSelect(VideoRegs& regs) {
    const uint8_t sub = Lo(regs.bx);
    const bool ega = g.adapter == AdapterModel::ColourEga || g.adapter == AdapterModel::MonoEga;
    if (sub == kAltEgaInfo && (ega || g.adapter == AdapterModel::Vga)) {
        // BH colour (0) or monochrome (1) addressing, BL 256 KB, CH feature
        // bits, CL the switch settings.
        bool mono = g.adapter == AdapterModel::MonoEga || (g.adapter == AdapterModel::Vga && IsMono());
        regs.bx = Word(mono ? 1 : 0, 3);
        regs.cx = mono ? 0x000B : 0x0009;
    } else if (sub == kAltVideoEnable && (g.adapter == AdapterModel::Vga || g.adapter == AdapterModel::Mcga)) {
        SetLo(regs.ax, kAlternateSelect);  // supported
    }
    // Any other case: not supported, registers unchanged.
}

}  // namespace

void VideoBios(VideoRegs& regs) {
    switch (Hi(regs.ax)) {
        case kSetCursorShape:
            ScreenSetCursorShape(Hi(regs.cx), Lo(regs.cx));
            break;
        case kSetCursorPos:
            if (Hi(regs.bx) == 0) ScreenSetCursor(Hi(regs.dx), Lo(regs.dx));  // page 0 is the one shown
            break;
        case kReadCursor: {
            uint8_t start = 0, end = 0;
            int row = 0, col = 0;
            ScreenCursorShape(&start, &end);
            ScreenCursor(&row, &col);
            regs.cx = Word(start, end);
            regs.dx = Word(static_cast<uint8_t>(row), static_cast<uint8_t>(col));
            break;
        }
        case kGetVideoMode:
            regs.ax = Word(kScreenColumnsForBios, g.mode);
            regs.bx = static_cast<uint16_t>(regs.bx & 0x00FF);  // BH: active page 0
            break;
        case kAlternateSelect:
            AlternateSelect(regs);
            break;
        case kDisplayCombination:
            if (Lo(regs.ax) == 0 && (g.adapter == AdapterModel::Vga || g.adapter == AdapterModel::Mcga)) {
                SetLo(regs.ax, kDisplayCombination);
                uint8_t code = g.adapter == AdapterModel::Vga ? (IsMono() ? kDccVgaMono : kDccVgaColour)
                                                              : (IsMono() ? kDccMcgaMono : kDccMcgaColour);
                regs.bx = Word(0, code);  // no alternate display
            }
            break;
        case kVideoState:
            if (Lo(regs.ax) == 0 && g.adapter == AdapterModel::Vga) {
                SetLo(regs.ax, kVideoState);
                regs.bx = 0x000C;  // buffer of 12 blocks of 64 bytes for all states
            }
            break;
        default:
            break;  // functions the door does not call: nothing happens
    }
}

}  // namespace platform
