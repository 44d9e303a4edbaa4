#pragma once
// A serial device or pseudo-terminal as a host line: raw mode, non-blocking,
// format and break passed on, modem lines where the device has them. Every
// host call goes through a table so tests can stand in for the device.
#include <sys/types.h>
#include <termios.h>

#include <memory>

#include "platform/lines/host_line.h"

namespace platform {

struct DeviceHostCalls {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* data, size_t n);
    ssize_t (*write)(int fd, const void* data, size_t n);
    int (*getAttr)(int fd, termios* attr);
    int (*setAttr)(int fd, const termios* attr);
    int (*getModemBits)(int fd, int* bits);        // TIOCM_* bits
    int (*setModemBits)(int fd, const int* bits);
    int (*setBreak)(int fd, bool on);
};

extern const DeviceHostCalls kHostDeviceCalls;

// nullptr when the device cannot be opened or is not a terminal.
std::unique_ptr<HostLine> OpenDeviceLine(const char* path,
                                         const DeviceHostCalls* calls = &kHostDeviceCalls);

// Every open device line back in the mode the door found it in.
void RestoreDeviceLineModes();

// The nearest speed the host knows for a rate in bits per second, and back.
speed_t HostSpeedFor(uint32_t baud);
uint32_t BaudOfHostSpeed(speed_t speed);

}  // namespace platform
