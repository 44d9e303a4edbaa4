#pragma once
// One virtual serial card: an 8250-family UART whose line side is a host
// line. Register reads and writes come from the machine's port dispatch;
// Poll moves bytes between the FIFOs and the host line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hw/uart_16550.h"
#include "platform/lines/host_line.h"
#include "platform/pc/uart_model.h"

namespace platform {

class UartCard {
public:
    UartCard(uint16_t base, int comNumber, UartModel model, int irq);
    ~UartCard();
    UartCard(const UartCard&) = delete;
    UartCard& operator=(const UartCard&) = delete;

    uint16_t Base() const { return base_; }
    int Irq() const { return irq_; }
    void SetIrq(int irq) {
        irq_ = irq;
        if (levelChanged_) *levelChanged_ = true;
    }
    void SetModel(UartModel model);

    uint8_t Read(uint16_t offset);
    void Write(uint16_t offset, uint8_t value);

    // Moves bytes between the FIFOs and the host line and follows the modem
    // inputs; nowNs is a monotonic clock reading. A descriptor-backed line is
    // served when something is there to move or a paced duty is due: the
    // state seen through the registers is the same as with a full service at
    // every call, without its cost on the driver's every register access.
    void Poll(uint64_t nowNs) {
        if (line_ && (!slowLine_ || urgent_ || nowNs >= nextDueNs_)) Service(nowNs);
    }
    // The card's interrupt output as the 8259 sees it (OUT2 gates it).
    bool IrqLine() const { return irqLine_; }
    // A flag the card sets whenever its interrupt output (or its IRQ) changes,
    // so the machine hands levels to the 8259s only then.
    void WatchLevel(bool* changed) { levelChanged_ = changed; }

    // For the idle wait.
    bool HasLine() const { return line_ != nullptr; }
    // For a child program that is to reach the same line.
    int ComNumber() const { return comNumber_; }
    const HostLine* Line() const { return line_.get(); }
    int PollFd() const;
    int PollWriteFd() const;
    // The next poll hands waiting output to the host without batching.
    void FlushSoon() {
        flushNow_ = true;
        MarkUrgent();
    }
    bool WantsInput() const;
    bool WantsOutput() const;
    void InputReady() {
        readNow_ = true;
        MarkUrgent();
    }
    // A flag the card sets whenever a service falls due for more than the
    // clock, so the machine serves its cards only then or when it reads the
    // clock. A line without a descriptor (the test line) is served always.
    void WatchUrgent(bool* urgent) {
        urgentChanged_ = urgent;
        MarkUrgent();
    }
    bool Urgent() const { return urgent_; }
    uint64_t BytesReceived() const { return bytesReceived_; }

private:
    enum class RxKind : uint8_t { None, Data, Timeout };

    // A service is due for more than a paced duty: bytes to move, a flush
    // or read asked for, a new format, a full batch, a character time-out
    // to start.
    bool ServiceUrgent() const {
        return !slowLine_ || txCount_ > 0 || flushNow_ || readNow_ || formatDirty_ ||
               (stageCount_ >= kFlushBatch && !hostFull_) || RxTimeoutDue();
    }
    bool RxTimeoutDue() const {
        return rxCount_ > 0 && !timeoutPending_ && fifoOn_ && rxCount_ < rxTrigger_;
    }
    void Service(uint64_t nowNs);
    void PlanService();
    bool Answers() {
        if (!lineTried_) OpenLine();
        return answers_;
    }
    void OpenLine();
    bool HasFifo() const;
    bool FifoOn() const { return fifoOn_; }
    int Depth() const { return fifoOn_ ? uart::FIFO_SIZE : 1; }
    int TriggerLevel() const;
    // FifoOn and the receive trigger follow the model and FCR.
    void FifoChanged();
    uint8_t ComputeIir() const;
    // The causes as a mask in IER's bit order, kept by every change of the
    // state behind them, so the interrupt output is one AND with IER.
    void SetCause(uint8_t bit, bool on) {
        causes_ = on ? static_cast<uint8_t>(causes_ | bit) : static_cast<uint8_t>(causes_ & ~bit);
    }
    void SetThri(bool on) {
        thrIpending_ = on;
        SetCause(uart::IER_THRI, on);
    }
    void LsrChanged() { SetCause(uart::IER_RLSI, (lsrErrors_ & uart::LSR_BRK_ERROR_BITS) != 0); }
    void MsrChanged() { SetCause(uart::IER_MSI, (msr_ & uart::MSR_ANY_DELTA) != 0); }
    void RxChanged() {
        SetCause(uart::IER_RDI, rxCount_ >= rxTrigger_ || (timeoutPending_ && rxCount_ > 0));
    }
    uint8_t ReadLsr() const;
    void UpdateIrq();
    void PushRx(uint8_t byte, uint8_t lsrErrors);
    uint8_t PopRx();
    void ShowHeadErrors();
    void ClearRx();
    void ClearTx();
    void Transmit(uint64_t nowNs);
    void Receive(uint64_t nowNs);
    void FollowModemInputs(uint64_t nowNs, bool refresh);
    void TakeLineFormat();
    void PushOutputs();
    void PushFormat();

    uint16_t base_;
    int comNumber_;
    UartModel model_;
    int irq_;
    bool lineTried_ = false;
    bool answers_ = false;  // a chip and an open host line
    std::unique_ptr<HostLine> line_;
    bool slowLine_ = false;  // a descriptor-backed line: host calls cost a syscall

    // Registers.
    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0x0C, dlm_ = 0, fcr_ = 0;
    bool fifoOn_ = false;
    int rxTrigger_ = 1;  // received bytes that raise the data interrupt
    uint8_t msr_ = 0;
    uint8_t lsrErrors_ = 0;  // OE PE FE BI shown until LSR is read
    bool thrIpending_ = false;
    uint8_t causes_ = 0;
    bool timeoutPending_ = false;
    bool irqLine_ = false;
    bool* levelChanged_ = nullptr;

    // Receive FIFO with the error bits of each byte.
    std::array<uint8_t, uart::FIFO_SIZE> rx_{}, rxErr_{};
    int rxHead_ = 0, rxCount_ = 0;
    bool arrivedSincePoll_ = false;
    // Transmit FIFO, then the bytes on their way to the host.
    std::array<uint8_t, uart::FIFO_SIZE> tx_{};
    int txHead_ = 0, txCount_ = 0;
    static constexpr std::size_t kStageSize = 4096;
    // A descriptor-backed line gets its output in batches of at least this
    // many bytes, or after a millisecond at most, so a byte-at-a-time driver
    // does not cost a system call per byte.
    static constexpr std::size_t kFlushBatch = 1024;
    // Output after a quiet spell goes to the host at once, byte for byte, up
    // to this many bytes: a banner, a prompt or an echo reaches the caller
    // when it is written, whatever the door does next. Batching starts only
    // once the output keeps coming.
    static constexpr std::size_t kImmediateBytes = 256;
    uint64_t lastStagedNs_ = 0;   // when the driver's last byte left THR
    std::size_t burstBytes_ = 0;  // bytes from THR since the output was last quiet
    std::array<uint8_t, kStageSize> stage_{};
    std::size_t stageStart_ = 0, stageCount_ = 0;
    uint64_t stageSinceNs_ = 0;
    bool flushNow_ = false;
    bool hostFull_ = false;  // the host took less than it was offered

    // Host-call pacing for descriptor-backed lines.
    bool readNow_ = true;
    uint64_t nextReadNs_ = 0, nextInputsNs_ = 0;
    // The earliest paced duty: a held batch, a read, the modem inputs.
    uint64_t nextDueNs_ = 0;
    // Set whenever something changed that Urgent looks at, cleared by a
    // service that leaves nothing urgent: a poll then costs one test.
    bool urgent_ = true;
    bool* urgentChanged_ = nullptr;
    void MarkUrgent() {
        urgent_ = true;
        if (urgentChanged_) *urgentChanged_ = true;
    }
    ModemInputs inputs_{};
    uint64_t bytesReceived_ = 0;

    // What the host line was last told.
    bool pushedDtr_ = false, pushedRts_ = false;
    bool formatDirty_ = false;
    LineFormat pushedFormat_{};
};

}  // namespace platform
