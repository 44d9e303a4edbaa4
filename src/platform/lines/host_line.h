#pragma once
// A host line behind a virtual serial card: what the card's line side talks
// to. Every call is non-blocking.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

struct ModemInputs {
    bool dcd = false, cts = false, dsr = false, ri = false;
};

struct LineFormat {
    uint32_t baud = 0;      // 0: leave the speed as it is
    int dataBits = 8;       // 5..8
    char parity = 'N';      // N O E M S
    int stopBits = 1;       // 1 or 2
};

class HostLine {
public:
    virtual ~HostLine() = default;
    // Received data: up to n bytes, 0 when none is waiting.
    virtual std::size_t Read(uint8_t* data, std::size_t n) = 0;
    // Sends as much as the host takes now; returns the count taken. A line
    // that has hung up takes everything and drops it.
    virtual std::size_t Write(const uint8_t* data, std::size_t n) = 0;
    virtual ModemInputs Inputs() = 0;
    virtual void SetOutputs(bool /*dtr*/, bool /*rts*/) {}
    virtual void SetFormat(const LineFormat& /*format*/) {}
    virtual void SetBreak(bool /*on*/) {}
    virtual bool HungUp() = 0;
    // For the idle wait: a descriptor to poll for input (and for output while
    // WantsWrite), or -1.
    virtual int PollFd() const { return -1; }
    virtual bool WantsWrite() const { return false; }
};

// Opens the host line for COMn (1..8) from the environment variable COMn:
// unset /dev/ttyS(n-1), a device path, fd:N, stdio, listen:PORT,
// telnet:fd:N. nullptr when it cannot be opened.
std::unique_ptr<HostLine> OpenHostLine(int comNumber);
std::unique_ptr<HostLine> OpenHostLineSpec(std::string_view spec);

// Tests: the next open of COMn gets this line instead (ownership passes).
void SetTestLine(int comNumber, std::unique_ptr<HostLine> line);

}  // namespace platform
