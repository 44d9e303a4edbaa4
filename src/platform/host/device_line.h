#pragma once
// A serial device or pseudo-terminal as a host line: raw mode, non-blocking,
// format and break passed on, modem lines where the device has them. Every
// host call goes through a table so tests can stand in for the device.
// While a device with modem lines is open, a change of its lines (a dropped
// carrier above all) ends the idle wait: through the driver's wait for a
// change where it has one, else by a look at the lines every
// kModemLookMillis.
#include <sys/types.h>
#include <termios.h>

#include <memory>

#include "platform/host/host_line.h"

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
    // Blocks until one of the TIOCM_* lines changes (TIOCMIWAIT); called from
    // the line's watcher thread. nullptr: the lines are looked at on a timer.
    int (*waitModemChange)(int fd, int lines);
};

extern const DeviceHostCalls kHostDeviceCalls;

constexpr int kModemLookMillis = 50;

// nullptr when the device cannot be opened or is not a terminal.
std::unique_ptr<HostLine> OpenDeviceLine(const char* path,
                                         const DeviceHostCalls* calls = &kHostDeviceCalls);

// Every open device line back in the mode the door found it in.
void RestoreDeviceLineModes();

// The nearest speed the host knows for a rate in bits per second, and back.
speed_t HostSpeedFor(uint32_t baud);
uint32_t BaudOfHostSpeed(speed_t speed);

}  // namespace platform
