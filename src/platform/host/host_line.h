#pragma once
// A host line behind a virtual serial card: what the card's line side talks
// to. Every call is non-blocking.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// Receiver errors a line can report with a received byte.
enum LineError : uint8_t {
    kLineParityError = 0x01,
    kLineFramingError = 0x02,
    kLineBreak = 0x04,    // the byte is the NUL a break reads as
    kLineOverrun = 0x08,  // bytes were lost before this one
};

// How a child program reaches the same line: the COMn value to hand it and
// the descriptor it must inherit (-1: none, it opens the line itself).
struct ChildLineSetting {
    std::string setting;
    int inheritFd = -1;
};

class HostLine {
public:
    virtual ~HostLine() = default;
    // Set when the line is opened from its COMn value; empty otherwise.
    const ChildLineSetting& ForChild() const { return forChild_; }
    void SetForChild(ChildLineSetting forChild) { forChild_ = std::move(forChild); }

    // Received data: up to n bytes, 0 when none is waiting.
    virtual std::size_t Read(uint8_t* data, std::size_t n) = 0;
    // Received data with the LineError bits of each byte in errors[i]; a line
    // that sees no receiver errors reports none.
    virtual std::size_t ReadWithErrors(uint8_t* data, uint8_t* errors, std::size_t n) {
        std::size_t got = Read(data, n);
        for (std::size_t i = 0; i < got; ++i) errors[i] = 0;
        return got;
    }
    // Sends as much as the host takes now; returns the count taken. A line
    // that has hung up takes everything and drops it. A call with n = 0 lets
    // a line that holds output of its own (WantsWrite) push it on.
    virtual std::size_t Write(const uint8_t* data, std::size_t n) = 0;
    virtual ModemInputs Inputs() = 0;
    virtual void SetOutputs(bool /*dtr*/, bool /*rts*/) {}
    virtual void SetFormat(const LineFormat& /*format*/) {}
    // The format the host line has now, where it has one (a serial device).
    virtual bool CurrentFormat(LineFormat& /*format*/) { return false; }
    virtual void SetBreak(bool /*on*/) {}
    virtual bool HungUp() = 0;
    // For the idle wait: a descriptor to poll for input (and for output while
    // WantsWrite), or -1.
    virtual int PollFd() const { return -1; }
    // The descriptor output goes to, where it is not PollFd (stdio).
    virtual int PollWriteFd() const { return PollFd(); }
    virtual bool WantsWrite() const { return false; }
    // Before a child program takes the line itself: what the line has half
    // received is read to its end (a telnet command, the answers to the
    // door's offers), waiting at most maxMillis; data read meanwhile stays
    // for the door's next Read.
    virtual void SettleForChild(uint32_t /*maxMillis*/) {}
    // The caller's window in characters, where the line reports one (a
    // telnet caller's NAWS, a pseudo-terminal's size).
    virtual bool CallerWindow(uint16_t& /*cols*/, uint16_t& /*rows*/) { return false; }
    // The terminal type the caller's client reports about itself (a telnet
    // connection), waiting at most waitMillis for its answer; empty where the
    // line has no such thing or the client did not say.
    virtual std::string TerminalType(uint32_t /*waitMillis*/) { return {}; }
    // The program's end, once what the card held has gone out (called once,
    // at every end): a terminal gets the modes it had before the door took
    // it, a connection the door owns ends gracefully, a socket the BBS keeps
    // is given back as it came. The line takes no more bytes afterwards.
    virtual void Finish() {}

    // A line that waits for its caller (listen:PORT) until the wait for one
    // takes it: the port it listens on and the listening descriptor, which
    // turns readable when someone calls (0 and -1 for every other line, and
    // once the caller is taken or the wait ended).
    virtual int ListenPort() const { return 0; }
    virtual int ListenFd() const { return -1; }
    // Takes the caller who called: 1 taken (the line is the caller's from
    // now on), 0 nobody after all (wait on), -1 it failed (*why says how).
    virtual int TakeCaller(std::string* /*why*/) { return 1; }
    // The wait ended without a caller: the line stops listening and stays
    // without carrier; HostLineFailure tells why.
    virtual void EndCallerWait(const std::string& /*why*/) {}

private:
    ChildLineSetting forChild_;
};

// Opens the host line for COMn (1..8) from the environment variable COMn:
// unset /dev/ttyS(n-1), a device path, fd:N, stdio, listen:PORT,
// telnet:fd:N, connect:PORT or connect:HOST:PORT. nullptr when it cannot be
// opened. Never waits for a caller: a listen: line listens, and gets its
// caller from the wait for one (platform/pump/caller_wait.h).
std::unique_ptr<HostLine> OpenHostLine(int comNumber);
// The same for a value a sysop would write into COMn.
std::unique_ptr<HostLine> OpenHostLineSetting(std::string_view setting);

// Why the last host line that could not be opened failed, as one line for
// the sysop: the COM port, its setting and the reason ("COM1, host line
// \"fd:999\": descriptor 999 is not open"). Empty when none has failed.
std::string HostLineFailure();

// Every open device line (a serial port, a pseudo-terminal) back in the mode
// it had before the door took it; for an end by an interrupt or quit signal.
void RestoreCallerLineModes();

}  // namespace platform
