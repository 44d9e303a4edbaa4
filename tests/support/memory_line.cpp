/*
 * Joins a serial card and a test through queues in memory instead of a real port. MemoryLine is
 * the side the card holds; it and the test's MemoryLineEnd work on the same shared state, so
 * bytes, modem inputs and line settings pass straight across. Calls on either side hold the end's
 * mutex while they touch that state, so the two may run on different threads. AttachMemoryLine
 * builds both sides and registers the line for the next open of a COM port.
 */
#include "support/memory_line.h"

#include <utility>

#include "support/host_line_testing.h"

namespace platform {

class MemoryLine final : public HostLine {
public:
    explicit MemoryLine(std::shared_ptr<MemoryLineEnd> end) : end_(std::move(end)) {}

    std::size_t Read(uint8_t* data, std::size_t n) override {
        // The error bits go into a throwaway buffer. No lock is taken here: ReadWithErrors takes
        // the mutex, which is not recursive.
        std::vector<uint8_t> errors(n);
        return ReadWithErrors(data, errors.data(), n);
    }

    std::size_t ReadWithErrors(uint8_t* data, uint8_t* errors, std::size_t n) override {
        std::lock_guard lock(end_->mutex_);
        std::size_t got = 0;
        // Both queues are popped together, so each byte keeps its own error bits. An empty queue
        // gives 0 at once, and bytes still waiting after a hang-up can be read.
        while (got < n && !end_->toCard_.empty()) {
            data[got] = end_->toCard_.front();
            errors[got] = end_->toCardErrors_.front();
            end_->toCard_.pop_front();
            end_->toCardErrors_.pop_front();
            ++got;
        }
        return got;
    }

    std::size_t Write(const uint8_t* data, std::size_t n) override {
        std::lock_guard lock(end_->mutex_);
        // Reported as fully taken, but neither recorded in sent_ nor charged to the write room.
        if (end_->hungUp_) return n;  // into a dead line
        // With room for 3, a write of 5 records 3 bytes and returns 3; the next returns 0 until
        // the test sets new room. SIZE_MAX stands for unlimited and is never counted down.
        std::size_t take = n < end_->writeRoom_ ? n : end_->writeRoom_;
        end_->sent_.append(reinterpret_cast<const char*>(data), take);
        if (end_->writeRoom_ != SIZE_MAX) end_->writeRoom_ -= take;
        return take;
    }

    ModemInputs Inputs() override {
        std::lock_guard lock(end_->mutex_);
        ModemInputs in = end_->inputs_;
        // Masked in the copy: inputs_ keeps its own DCD, so a later SetDcd(true) does not bring
        // the carrier back.
        if (end_->hungUp_) in.dcd = false;
        return in;
    }

    void SetOutputs(bool dtr, bool rts) override {
        std::lock_guard lock(end_->mutex_);
        end_->dtr_ = dtr;
        end_->rts_ = rts;
        // Counts calls, even when both levels stay the same.
        ++end_->outputChanges_;
    }

    void SetFormat(const LineFormat& format) override {
        std::lock_guard lock(end_->mutex_);
        end_->format_ = format;
        ++end_->formatChanges_;
    }

    bool CurrentFormat(LineFormat& format) override {
        std::lock_guard lock(end_->mutex_);
        // The flag comes from SetReportedFormat alone; once it is set, the answer follows whatever
        // format the card sets later.
        if (!end_->hasReportedFormat_) return false;
        format = end_->format_;
        return true;
    }

    void SetBreak(bool on) override {
        std::lock_guard lock(end_->mutex_);
        // Counts starts of a break: on, on, off, on makes 2.
        if (on && !end_->breakOn_) ++end_->breaks_;
        end_->breakOn_ = on;
    }

    bool HungUp() override {
        std::lock_guard lock(end_->mutex_);
        return end_->hungUp_;
    }

private:
    // Shared with the test, which can still look at the end after the line is destroyed.
    std::shared_ptr<MemoryLineEnd> end_;
};

void MemoryLineEnd::Send(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    for (char c : bytes) {
        toCard_.push_back(static_cast<uint8_t>(c));
        toCardErrors_.push_back(0);
    }
}

void MemoryLineEnd::SendByte(uint8_t byte, uint8_t lineErrors) {
    std::lock_guard lock(mutex_);
    toCard_.push_back(byte);
    toCardErrors_.push_back(lineErrors);
}

std::size_t MemoryLineEnd::Waiting() const {
    std::lock_guard lock(mutex_);
    return toCard_.size();
}

std::string MemoryLineEnd::TakeSent() {
    std::lock_guard lock(mutex_);
    // Taken and emptied under one lock, so a byte written meanwhile is either in this result or in
    // the next. SentCount starts again from 0.
    return std::exchange(sent_, std::string());
}

std::size_t MemoryLineEnd::SentCount() const {
    std::lock_guard lock(mutex_);
    return sent_.size();
}

void MemoryLineEnd::SetWriteRoom(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    writeRoom_ = bytes;
}

void MemoryLineEnd::SetUnlimitedWriteRoom() { SetWriteRoom(SIZE_MAX); }

void MemoryLineEnd::SetInputs(const ModemInputs& inputs) {
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
}

void MemoryLineEnd::SetDcd(bool on) {
    std::lock_guard lock(mutex_);
    inputs_.dcd = on;
}

void MemoryLineEnd::SetCts(bool on) {
    std::lock_guard lock(mutex_);
    inputs_.cts = on;
}

void MemoryLineEnd::SetDsr(bool on) {
    std::lock_guard lock(mutex_);
    inputs_.dsr = on;
}

void MemoryLineEnd::SetRi(bool on) {
    std::lock_guard lock(mutex_);
    inputs_.ri = on;
}

void MemoryLineEnd::HangUp() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
}

bool MemoryLineEnd::Dtr() const {
    std::lock_guard lock(mutex_);
    return dtr_;
}

bool MemoryLineEnd::Rts() const {
    std::lock_guard lock(mutex_);
    return rts_;
}

LineFormat MemoryLineEnd::Format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

int MemoryLineEnd::FormatChanges() const {
    std::lock_guard lock(mutex_);
    return formatChanges_;
}

int MemoryLineEnd::OutputChanges() const {
    std::lock_guard lock(mutex_);
    return outputChanges_;
}

bool MemoryLineEnd::BreakOn() const {
    std::lock_guard lock(mutex_);
    return breakOn_;
}

int MemoryLineEnd::Breaks() const {
    std::lock_guard lock(mutex_);
    return breaks_;
}

void MemoryLineEnd::SetReportedFormat(const LineFormat& format) {
    std::lock_guard lock(mutex_);
    format_ = format;
    hasReportedFormat_ = true;
}

std::unique_ptr<HostLine> MakeMemoryLine(std::shared_ptr<MemoryLineEnd> end) {
    return std::make_unique<MemoryLine>(std::move(end));
}

std::shared_ptr<MemoryLineEnd> AttachMemoryLine(int comNumber) {
    auto end = std::make_shared<MemoryLineEnd>();
    // Passes a copy of the pointer, since the caller needs the end too. For a number outside 1..8
    // SetTestLine drops the line, and the returned end is connected to nothing.
    SetTestLine(comNumber, MakeMemoryLine(end));
    return end;
}

}  // namespace platform
