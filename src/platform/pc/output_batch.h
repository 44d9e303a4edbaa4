#pragma once
// The output of a serial card on its way to its host line: the bytes the
// driver writes to THR are gathered into batches for a descriptor-backed
// line, so that a byte-at-a-time driver does not cost a system call (on a
// socket, a packet) per byte. The card hands every byte that leaves its
// transmitter to the batch; the batch decides when the host line gets them.
//
// A batch goes as one write when it is full (a screenful: on a socket, where
// the door turns off the kernel's own gathering so that a prompt never waits
// for an acknowledgement, a long text goes as a few full packets, and a page
// that ends at a More prompt as one), a millisecond after it began, or when
// the card is told to hand it over (before the door waits for a key, a lock
// or a child program, or turns to a file), whichever comes first. The first
// byte after a quiet spell (nothing went either way on the line for a
// millisecond) goes at once: the start of a banner, or of a prompt after the
// door's own work, reaches the caller when it is written. A reply to the
// caller's bytes (an echo, the page after a More prompt) does not follow a
// quiet spell: it is gathered from its first byte, and what is left of it
// leaves when the door waits for the next key, microseconds later. A line
// without a descriptor (the tests' line) gets every byte at once.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/host_line.h"

namespace platform {

class OutputBatch {
public:
    static constexpr uint64_t kMillisecond = 1000000;
    // A host that took less than it was offered is offered the rest this
    // much later (or as soon as the idle wait sees it writable), not at
    // every call.
    static constexpr uint64_t kFullHostRetry = kMillisecond / 10;
    static constexpr std::size_t kFlushBatch = 4096;
    // Room for several batches: a host that took only part of one (a full
    // socket or terminal) still leaves the driver room to go on writing.
    static constexpr std::size_t kStageSize = 4 * kFlushBatch;
    static constexpr std::size_t kImmediateBytes = 1;

    // The line the bytes go to, from the card's line on; slow: a
    // descriptor-backed line, whose host calls cost a system call.
    void Attach(HostLine* line, bool slow);

    bool Empty() const { return count_ == 0; }
    // A full batch the host has not refused: it goes at the next service.
    bool BatchFull() const { return count_ >= kFlushBatch && !hostFull_; }
    // When the bytes held now are due to go (a batch's millisecond, or the
    // retry time of a host that took less than it was offered).
    uint64_t DueAt() const { return sinceNs_ + (hostFull_ ? kFullHostRetry : kMillisecond); }
    // The next offer hands over what is held, without batching.
    void FlushSoon() { flushNow_ = true; }
    bool FlushWanted() const { return flushNow_; }
    // The caller's bytes came in from the host at nowNs.
    void Heard(uint64_t nowNs) { lastHeardNs_ = nowNs; }

    // Bytes leave the transmitter: Begin (coming: how many at most; nowNs
    // a clock reading, the real one when nothing is held) notes a quiet
    // spell, then Add takes each while HasRoom, then Offer hands the host
    // what is due; true when it did.
    void Begin(uint64_t nowNs, std::size_t coming);
    bool HasRoom() const { return start_ + count_ < kStageSize; }
    void Add(uint8_t byte, uint64_t nowNs) {
        if (count_ == 0) sinceNs_ = nowNs;
        ++burstBytes_;
        stage_[start_ + count_++] = byte;
    }
    bool Offer(uint64_t nowNs);

    // After a service: how many more bytes would only join what is held,
    // and for how long (nextDueNs: the card's next paced duty; loopback: the
    // transmitter feeds the receiver, nothing goes to the host).
    void PlanHeld(uint64_t nextDueNs, bool loopback);
    // A byte written to an empty THR would go to a stage that the next
    // service holds on, and that service reads no clock (clockNs: the
    // machine's last reading; runsNext: its duties run at the next call):
    // then the byte joins the stage at once (Join), as that service would
    // have moved it.
    bool Joins(uint64_t clockNs, bool runsNext) const {
        // Signed: the batch's start may come from a newer clock reading than
        // the machine's.
        return heldRoom_ > 0 && static_cast<int64_t>(clockNs - sinceNs_) < static_cast<int64_t>(heldSpanNs_) &&
               !runsNext;
    }
    [[gnu::always_inline]] void Join(uint8_t byte, uint64_t clockNs) {
        if (static_cast<int64_t>(clockNs - lastStagedNs_) > 0) lastStagedNs_ = clockNs;
        --heldRoom_;
        ++burstBytes_;
        stage_[start_ + count_++] = byte;
    }

private:
    HostLine* line_ = nullptr;
    bool slow_ = false;
    uint64_t lastStagedNs_ = 0;   // when the driver's last byte left THR
    uint64_t lastHeardNs_ = 0;    // when the caller's last bytes came in from the host
    std::size_t burstBytes_ = 0;  // bytes from THR since the output was last quiet
    bool burstStarts_ = false;    // the bytes of this turn end a quiet spell
    // Made when the card gets its line: of the eight cards a door has, one
    // or two carry bytes, and a stage for each would be pages touched before
    // the first byte. Bytes are written before they are read.
    std::unique_ptr<uint8_t[]> stage_;
    std::size_t start_ = 0, count_ = 0;
    uint64_t sinceNs_ = 0;  // when what is held began (or was last offered)
    bool flushNow_ = false;
    bool hostFull_ = false;  // the host took less than it was offered
    // After a service: how many more THR bytes would only join the held
    // stage, and for how long after sinceNs_ (the clock) that holds.
    std::size_t heldRoom_ = 0;
    uint64_t heldSpanNs_ = 0;
};

}  // namespace platform
