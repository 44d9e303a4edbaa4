#pragma once
// The video BIOS (interrupt 10h) as the door calls it: registers in, registers out.
#include <cstdint>

#include "platform/pc/cga_status.h"

namespace platform {

struct VideoRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
// Services: AH=01h set cursor shape (CH start, CL end; CH bit 5 hides it),
// AH=02h set cursor position (DH row, DL column, 0-based), AH=03h read cursor
// (CX shape, DX position), AH=0Fh video mode (AL), AX=1A00h display
// combination, AX=1200h BL=10h EGA info, AX=1200h BL=32h. A PC of mode 3 with
// a VGA by default.
void VideoBios(VideoRegs& regs);

// The adapters a BIOS can report (0 MDA, 1 CGA, 2 colour EGA, 5 monochrome
// EGA, 3 MCGA, 4 VGA).
enum class AdapterModel { Mda = 0, Cga = 1, ColourEga = 2, Mcga = 3, Vga = 4, MonoEga = 5 };
// The adapter and mode this PC's BIOS reports.
struct VideoBiosSetup {
    AdapterModel adapter = AdapterModel::Vga;
    uint8_t mode = 3;
};
// The door's PC has a VGA in mode 3; the tests' machine switches put other
// adapters in to see how the detection reacts.
extern VideoBiosSetup BiosVideoSetup;

// Columns of the text modes, as AH=0Fh reports them in AH.
constexpr uint8_t kScreenColumnsForBios = 80;

}  // namespace platform
