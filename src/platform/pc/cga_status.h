#pragma once
// The CGA status register: a port of the machine that the retrace wait reads
// (the video BIOS header brings it along for the screen's users).
#include <cstdint>

namespace platform {

// The CGA status register, as the retrace wait reads it.
constexpr uint16_t CGA_STATUS = 0x3DA;
constexpr uint8_t CGA_STATUS_HRETRACE = 0x01;  // display enable off: horizontal retrace
constexpr uint8_t CGA_STATUS_VRETRACE = 0x08;  // vertical retrace
uint8_t CgaStatus();

}  // namespace platform
