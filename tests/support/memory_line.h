#pragma once
// The in-memory host line for tests: the test keeps the far end, sends bytes
// (with receiver errors if it likes), takes what the card sent, sets the
// modem inputs and sees the card's DTR, RTS, format and break.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_line.h"

namespace platform {

class MemoryLineEnd {
public:
    // Towards the card.
    void Send(std::string_view bytes);
    void SendByte(uint8_t byte, uint8_t lineErrors = 0);  // LineError bits
    std::size_t Waiting() const;  // sent but not yet taken by the card

    // What the card sent.
    std::string TakeSent();
    std::size_t SentCount() const;
    // How many more bytes the line takes before it refuses (a busy host);
    // unlimited by default.
    void SetWriteRoom(std::size_t bytes);
    void SetUnlimitedWriteRoom();

    // Modem inputs: DCD, CTS and DSR up, RI down at the start.
    void SetInputs(const ModemInputs& inputs);
    void SetDcd(bool on);
    void SetCts(bool on);
    void SetDsr(bool on);
    void SetRi(bool on);
    // Carrier gone: DCD low, and output is taken and dropped from now on.
    void HangUp();

    // What the card told the line.
    bool Dtr() const;
    bool Rts() const;
    LineFormat Format() const;
    int FormatChanges() const;
    int OutputChanges() const;
    bool BreakOn() const;
    int Breaks() const;  // breaks started
    // The format the line reports before the card sets one (none by default).
    void SetReportedFormat(const LineFormat& format);

private:
    friend class MemoryLine;
    mutable std::mutex mutex_;
    std::deque<uint8_t> toCard_, toCardErrors_;
    std::string sent_;
    std::size_t writeRoom_ = SIZE_MAX;
    ModemInputs inputs_{.dcd = true, .cts = true, .dsr = true, .ri = false};
    bool hungUp_ = false;
    bool dtr_ = true, rts_ = true;
    LineFormat format_{};
    bool hasReportedFormat_ = false;
    int formatChanges_ = 0, outputChanges_ = 0, breaks_ = 0;
    bool breakOn_ = false;
};

// A line whose far end is end.
std::unique_ptr<HostLine> MakeMemoryLine(std::shared_ptr<MemoryLineEnd> end);
// SetTestLine(comNumber, a memory line); returns its far end.
std::shared_ptr<MemoryLineEnd> AttachMemoryLine(int comNumber);

}  // namespace platform
