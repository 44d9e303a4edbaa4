#pragma once
// One virtual serial card: an 8250-family UART whose line side is a host
// line. Register reads and writes come from the machine's port dispatch;
// Poll moves bytes between the FIFOs and the host line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hw/uart_16550.h"
#include "platform/host/host_line.h"
#include "platform/pc/duties.h"
#include "platform/pc/output_batch.h"
#include "platform/pc/uart_model.h"

namespace platform {

class UartCard {
public:
    UartCard(uint16_t base, int comNumber, UartModel model, int irq);
    ~UartCard();
    UartCard(const UartCard&) = delete;
    UartCard& operator=(const UartCard&) = delete;

    // The card's pacing step: output batches, reads and the modem inputs.
    static constexpr uint64_t kMillisecond = OutputBatch::kMillisecond;

    uint16_t Base() const { return base_; }
    void SetIrq(int irq) {
        levelBit_ = LevelBitOf(irq);
        duties_->Raise(pc::duty::kLevel);
    }
    void SetModel(UartModel model);

    [[gnu::always_inline]] uint8_t Read(uint16_t offset) {
        const int v = ReadHot(offset);
        return v >= 0 ? static_cast<uint8_t>(v) : ReadRegister(offset);
    }
    [[gnu::always_inline]] void Write(uint16_t offset, uint8_t value) {
        if (!WriteHot(offset, value)) WriteRegister(offset, value);
    }
    // The registers a driver touches for every byte (THR, IER, IIR, LSR),
    // here for the port dispatch to inline: -1 (or false) for the others and
    // for every access before the line is open or while DLAB is set, which
    // ReadRegister and WriteRegister take.
    [[gnu::always_inline]] int ReadHot(uint16_t offset) { return hot_ ? ReadWhileHot(offset) : -1; }
    [[gnu::always_inline]] bool WriteHot(uint16_t offset, uint8_t value) {
        return hot_ && WriteWhileHot(offset, value);
    }
    // The same while Hot() holds: the machine's fast path tests that once,
    // when it changes.
    bool Hot() const { return hot_; }
    [[gnu::always_inline]] int ReadWhileHot(uint16_t offset) {
        switch (offset) {
        case uart::IIR: return ReadIir();
        case uart::LSR: return ReadLsr();
        case uart::IER: return ier_;
        default: return -1;
        }
    }
    [[gnu::always_inline]] bool WriteWhileHot(uint16_t offset, uint8_t value) {
        switch (offset) {
        case uart::THR: WriteThr(value); return true;
        case uart::IER: WriteIer(value); return true;
        default: return false;
        }
    }
    uint8_t ReadRegister(uint16_t offset);
    void WriteRegister(uint16_t offset, uint8_t value);

    // Moves bytes between the FIFOs and the host line and follows the modem
    // inputs; nowNs is a monotonic clock reading. A descriptor-backed line is
    // served when something is there to move or a paced duty is due: the
    // state seen through the registers is the same as with a full service at
    // every call, without its cost on the driver's every register access.
    void Poll(uint64_t nowNs) {
        if (!line_ || (slowLine_ && !urgent_ && nowNs < nextDueNs_)) return;
        // Only bytes in THR and no paced duty due: the other steps would
        // change nothing.
        if (onlyThr_ && nowNs < nextDueNs_) {
            ServeTransmitter(nowNs);
        } else {
            Service(nowNs);
        }
    }
    // The card's interrupt output as the 8259 inputs see it (OUT2 gates it):
    // bit n for IRQ n (IRQ 2 on an AT arrives as IRQ 9), 0 while it is low.
    uint16_t Level() const { return irqLine_ ? levelBit_ : 0; }
    // The IRQ bit if the output went up since the last call, else 0: the
    // 8259 sees that edge even when the machine hands the level over later.
    bool Rose() const { return rose_; }
    uint16_t TakeRise() {
        const uint16_t rise = rose_ ? levelBit_ : uint16_t{0};
        rose_ = false;
        return rise;
    }

    // The host line the card's line side is from now on (the port's open
    // attaches it, before the driver touches a register). A card without one
    // answers nothing, as an empty slot; an empty slot never takes one.
    void AttachLine(std::unique_ptr<HostLine> line);
    bool HasLine() const { return line_ != nullptr; }
    bool HasChip() const { return model_ != UartModel::None; }
    // For a child program that is to reach the same line.
    int ComNumber() const { return comNumber_; }
    const HostLine* Line() const { return line_.get(); }
    HostLine* Line() { return line_.get(); }
    int PollFd() const;
    int PollWriteFd() const;
    // At the program's end, after the last flush: the host line is left as
    // its kind must be (HostLine::Finish).
    void FinishLine() {
        if (line_) line_->Finish();
    }
    // The next poll hands waiting output to the host without batching.
    void FlushSoon() {
        out_.FlushSoon();
        MarkUrgent();
    }
    bool WantsInput() const;
    bool WantsOutput() const;
    void InputReady() {
        readNow_ = true;
        MarkUrgent();
    }
    // The machine's duties: the card raises duty::kLevel whenever its
    // interrupt output (or its IRQ) changes, so the machine hands levels to
    // the 8259s only then, and duty::kService whenever a service falls due
    // for more than the clock, so the machine serves its cards only then or
    // when it reads the clock. A line without a descriptor (the test line)
    // is served always.
    void WatchDuties(pc::Duties* duties) {
        duties_ = duties;
        MarkUrgent();
    }
    bool Urgent() const { return urgent_; }
    uint64_t BytesReceived() const { return bytesReceived_; }

private:
    // A service is due for more than a paced duty: bytes to move, a flush
    // or read asked for, a new format, a full batch, a character time-out
    // to start.
    bool ServiceUrgent() const {
        return !slowLine_ || txCount_ > 0 || out_.FlushWanted() || readNow_ || formatDirty_ ||
               out_.BatchFull() || RxTimeoutDue();
    }
    bool RxTimeoutDue() const {
        return rxCount_ > 0 && !timeoutPending_ && fifoOn_ && rxCount_ < rxTrigger_;
    }
    void Service(uint64_t nowNs);
    void ServeTransmitter(uint64_t nowNs);
    void PlanService();
    bool HasFifo() const;
    bool FifoOn() const { return fifoOn_; }
    int Depth() const { return fifoOn_ ? uart::FIFO_SIZE : 1; }
    int TriggerLevel() const;
    // FifoOn and the receive trigger follow the model and FCR.
    void FifoChanged();
    // The highest enabled cause, in the 16550's order: line status, received
    // data (or its time-out), transmitter empty, modem status.
    static constexpr std::array<uint8_t, 16> kIirOfCauses = [] {
        std::array<uint8_t, 16> ids{};
        for (unsigned enabled = 0; enabled < ids.size(); ++enabled) {
            ids[enabled] = (enabled & uart::IER_RLSI)   ? uart::IIR_RLSI
                           : (enabled & uart::IER_RDI)  ? uart::IIR_RDI
                           : (enabled & uart::IER_THRI) ? uart::IIR_THRI
                           : (enabled & uart::IER_MSI)  ? uart::IIR_MSI
                                                        : uart::IIR_NO_INT;
        }
        return ids;
    }();
    uint8_t ComputeIir() const {
        const uint8_t id = kIirOfCauses[causes_ & ier_];  // both hold IER's bits alone
        return id == uart::IIR_RDI && rxCount_ < rxTrigger_ ? uart::IIR_TIMEOUT : id;
    }
    // The causes as a mask in IER's bit order, kept by every change of the
    // state behind them, so the interrupt output is one AND with IER.
    void SetCause(uint8_t bit, bool on) {
        causes_ = on ? static_cast<uint8_t>(causes_ | bit) : static_cast<uint8_t>(causes_ & ~bit);
    }
    void SetThri(bool on) { SetCause(uart::IER_THRI, on); }
    void LsrChanged() { SetCause(uart::IER_RLSI, (lsrErrors_ & uart::LSR_BRK_ERROR_BITS) != 0); }
    void MsrChanged() { SetCause(uart::IER_MSI, (msr_ & uart::MSR_ANY_DELTA) != 0); }
    void RxChanged() {
        SetCause(uart::IER_RDI, rxCount_ >= rxTrigger_ || (timeoutPending_ && rxCount_ > 0));
    }
    // The register reads with their side effects.
    [[gnu::always_inline]] uint8_t ReadIir() {
        const uint8_t id = ComputeIir();
        // Reading IIR clears a transmitter interrupt it shows, and nothing else.
        if (id == uart::IIR_THRI) {
            SetThri(false);
            UpdateIrq();
        }
        return id | iirFifoBits_;
    }
    uint8_t ReadLsr() {
        // The commonest: THR empty, no error to show and clear, no byte that
        // could hold one; the read changes nothing.
        if ((txCount_ | rxCount_ | lsrErrors_) == 0) [[likely]] {
            return out_.Empty() ? uart::LSR_THRE | uart::LSR_TEMT : uart::LSR_THRE;
        }
        uint8_t v = 0;
        if (txCount_ == 0) v = static_cast<uint8_t>(uart::LSR_THRE | (out_.Empty() ? uart::LSR_TEMT : 0));
        if ((lsrErrors_ | rxCount_) == 0) return v;
        return ReadLsrShowing(v);
    }
    // The rest of an LSR read: the data and error bits, the errors cleared.
    uint8_t ReadLsrShowing(uint8_t v);
    uint8_t FifoErrorBit() const;
    [[gnu::always_inline]] void WriteThr(uint8_t value) {
        const bool wasEmpty = txCount_ == 0;
        if (wasEmpty && !urgent_ && irqLine_ && (causes_ & ier_ & irqGate_) == uart::IER_THRI) [[likely]] {
            // The commonest byte: THR's interrupt alone holds the output
            // up. The output dips as THR takes the byte (a rise not yet
            // handed over already raised the duty)...
            if (!rose_) duties_->Raise(pc::duty::kLevel);
            // ...and a byte that joins the held stage goes there at once
            // (it would only pass through the empty transmit FIFO): THR is
            // empty again, the cause comes back, an edge for the 8259. The
            // one change of the output made here, not in UpdateIrq: the
            // dip and the rise in one step, as the two UpdateIrq calls of
            // the general way leave them.
            if (out_.Joins(duties_->clockNs, duties_->RunNext())) {
                out_.Join(value, duties_->clockNs);
                rose_ = true;
                return;
            }
            SetThri(false);
            UpdateIrq();
        } else {
            SetThri(false);
            UpdateIrq();
            if (wasEmpty && !urgent_ && out_.Joins(duties_->clockNs, duties_->RunNext())) return StageThrNow(value);
        }
        if (txCount_ < Depth()) {
            tx_[Slot(txHead_ + txCount_)] = value;
            ++txCount_;
        }
        // Nothing due before this byte: its service needs only the transmitter.
        const bool onlyThr = !urgent_ || onlyThr_;
        MarkUrgent();
        onlyThr_ = onlyThr;
    }
    // A byte that joins the held batch (see OutputBatch::Joins): THR,
    // which took it, is empty again at once: the cause comes back, an edge
    // for the 8259.
    void StageThrNow(uint8_t value) {
        out_.Join(value, duties_->clockNs);
        SetThri(true);
        UpdateIrq();
    }
    [[gnu::always_inline]] void WriteIer(uint8_t value) {
        const uint8_t old = ier_;
        ier_ = value & uart::IER_MASK;
        // Enabling the transmitter interrupt with THR empty raises it at once.
        if ((old ^ ier_) & uart::IER_THRI) SetThri((ier_ & uart::IER_THRI) && txCount_ == 0);
        UpdateIrq();
    }
    // A place in a FIFO ring: heads and counts are never negative.
    static std::size_t Slot(int at) { return static_cast<unsigned>(at) % uart::FIFO_SIZE; }
    static uint16_t LevelBitOf(int irq) {
        int input = irq == 2 ? 9 : irq;
        return input >= 0 && input < 16 ? static_cast<uint16_t>(1u << input) : uint16_t{0};
    }
    // The one place that decides the interrupt output, after every change.
    // On a PC card OUT2 gates it; in loopback OUT2 never leaves the chip.
    [[gnu::always_inline]] void UpdateIrq() {
        const bool line = (causes_ & ier_ & irqGate_) != 0;
        if (line != irqLine_) {
            duties_->Raise(pc::duty::kLevel);
            rose_ = rose_ || line;
            irqLine_ = line;
        }
    }
    void PushRx(uint8_t byte, uint8_t lsrErrors);
    uint8_t PopRx();
    void ShowHeadErrors();
    void ClearRx();
    void ClearTx();
    // True when the stage went to the host.
    bool Transmit(uint64_t nowNs);
    void Receive(uint64_t nowNs);
    void FollowModemInputs(uint64_t nowNs, bool refresh);
    void TakeLineFormat();
    void PushOutputs();
    void PushFormat();

    uint16_t base_;
    int comNumber_;
    UartModel model_;
    bool answers_ = false;  // a chip and an open host line
    bool hot_ = false;      // answers, DLAB clear: the hot registers are THR and IER
    void HotChanged() { hot_ = answers_ && !(lcr_ & uart::LCR_DLAB); }
    std::unique_ptr<HostLine> line_;
    bool slowLine_ = false;  // a descriptor-backed line: host calls cost a syscall

    // Registers.
    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0x0C, dlm_ = 0, fcr_ = 0;
    bool fifoOn_ = false;
    int rxTrigger_ = 1;  // received bytes that raise the data interrupt
    uint8_t msr_ = 0;
    uint8_t lsrErrors_ = 0;  // OE PE FE BI shown until LSR is read
    uint8_t causes_ = 0;
    uint8_t irqGate_ = 0;      // all ones while OUT2 reaches the bus, else 0
    uint8_t iirFifoBits_ = 0;  // IIR bits 7:6 as the model and FCR set them
    bool timeoutPending_ = false;
    bool irqLine_ = false;
    bool rose_ = false;
    uint16_t levelBit_ = 0;
    // Until a machine watches the card, its duties land here.
    pc::Duties unwatched_;
    pc::Duties* duties_ = &unwatched_;

    // Receive FIFO with the error bits of each byte.
    std::array<uint8_t, uart::FIFO_SIZE> rx_{}, rxErr_{};
    int rxHead_ = 0, rxCount_ = 0;
    bool arrivedSincePoll_ = false;
    // Transmit FIFO, then the bytes on their way to the host.
    std::array<uint8_t, uart::FIFO_SIZE> tx_{};
    int txHead_ = 0, txCount_ = 0;
    // Where the transmitter's bytes go on their way to the host line.
    OutputBatch out_;

    // Host-call pacing for descriptor-backed lines.
    bool readNow_ = true;
    uint64_t nextReadNs_ = 0, nextInputsNs_ = 0;
    // The earliest paced duty: a held batch, a read, the modem inputs.
    uint64_t nextDueNs_ = 0;
    // Set whenever something changed that Urgent looks at, cleared by a
    // service that leaves nothing urgent: a poll then costs one test.
    bool urgent_ = true;
    // Only THR bytes came since the last service left nothing urgent.
    bool onlyThr_ = false;
    void MarkUrgent() {
        urgent_ = true;
        onlyThr_ = false;
        duties_->Raise(pc::duty::kService);
    }
    ModemInputs inputs_{};
    uint64_t bytesReceived_ = 0;

    // What the host line was last told.
    bool pushedDtr_ = false, pushedRts_ = false;
    bool formatDirty_ = false;
    LineFormat pushedFormat_{};
};

}  // namespace platform
