#include "video/video_writer.h"

#include <algorithm>

#include "platform/bios/video_bios.h"
#include "platform/screen/video_memory.h"

namespace {

constexpr uint8_t kMonoTextMode = 7;
constexpr uint16_t kBytesPerRow = 160;

// Answers that tell the adapters apart.
constexpr uint8_t kVgaStateAnswer = 0x1C;
constexpr uint8_t kMcgaEnableAnswer = 0x12;
constexpr uint8_t kEgaColour = 0;
constexpr uint8_t kEgaMono = 1;

struct VideoState {
    uint16_t segment = platform::kColourTextSegment;
    bool snowWait = false;
    AdapterKind adapter = AdapterKind::Vga;
};

constinit VideoState g;

uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Waits for a moment when a store into CGA memory shows no snow: during the
// vertical retrace, or at the start of the next horizontal retrace.
void RetraceWait() {
    for (;;) {
        uint8_t status = platform::CgaStatus();
        if (status & platform::CGA_STATUS_VRETRACE) return;
        if (status & platform::CGA_STATUS_HRETRACE) continue;  // a retrace already under way: too late for it
        while (!(platform::CgaStatus() & platform::CGA_STATUS_HRETRACE)) {
        }
        return;
    }
}

}  // namespace

uint8_t CurrentVideoMode() {
    platform::VideoRegs regs;
    regs.ax = 0x0F00;
    platform::VideoBios(regs);
    return Lo(regs.ax);
}

AdapterKind DetectAdapter() {
    const uint8_t mode = CurrentVideoMode();

    platform::VideoRegs regs;
    regs.ax = 0x1C00;
    regs.cx = 0xFFFF;
    platform::VideoBios(regs);
    if (Lo(regs.ax) == kVgaStateAnswer) return AdapterKind::Vga;

    regs = {};
    regs.ax = 0x1200;
    regs.bx = 0x0032;
    platform::VideoBios(regs);
    if (Lo(regs.ax) == kMcgaEnableAnswer) return AdapterKind::Mcga;

    regs = {};
    regs.ax = 0x1200;
    regs.bx = 0xFF10;
    regs.cx = 0xFFFF;
    platform::VideoBios(regs);
    if (regs.cx != 0xFFFF) {
        const uint8_t kind = Hi(regs.bx);
        // An EGA whose kind does not match the mode counts as absent.
        if (kind == kEgaColour && mode != kMonoTextMode) return AdapterKind::Ega;
        if (kind == kEgaMono && mode == kMonoTextMode) return AdapterKind::Ega;
    }
    return mode == kMonoTextMode ? AdapterKind::Mda : AdapterKind::Cga;
}

void VideoInit() {
    g.segment = CurrentVideoMode() == kMonoTextMode ? platform::kMonoTextSegment : platform::kColourTextSegment;
    g.adapter = DetectAdapter();
    g.snowWait = g.adapter == AdapterKind::Cga;
}

void VideoWriteString(std::string_view text, uint8_t row, uint8_t col, uint8_t attr) {
    // Offsets are 16-bit as in the segment: a row or column of 0 wraps, it
    // does not reach outside video memory.
    uint16_t position = static_cast<uint16_t>((row - 1) * kBytesPerRow + (col - 1) * 2);
    const auto cell = [attr](char c) { return static_cast<uint16_t>(static_cast<uint8_t>(c) | (attr << 8)); };
    if (g.snowWait) {
        // A CGA shows snow when memory is written outside the retrace: one
        // wait before every cell.
        for (char c : text) {
            RetraceWait();
            platform::VideoStoreWord(g.segment, position, cell(c));
            position = static_cast<uint16_t>(position + 2);
        }
        return;
    }
    constexpr std::size_t kChunk = 128;
    uint16_t words[kChunk];
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), kChunk);
        for (std::size_t i = 0; i < n; ++i) words[i] = cell(text[i]);
        platform::VideoStoreWords(g.segment, position, words, n);
        position = static_cast<uint16_t>(position + 2 * n);
        text.remove_prefix(n);
    }
}

uint16_t VideoSegment() { return g.segment; }
bool SnowWait() { return g.snowWait; }
