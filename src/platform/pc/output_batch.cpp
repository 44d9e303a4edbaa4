#include "platform/pc/output_batch.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// After the first bytes that end a quiet spell: whoever hands them on to the
// far end (for a pseudo-terminal a kernel worker, for a local socket its
// reader) may be waiting for this processor, and the door, busy with its
// next bytes and file work, would hold it until its next sleep, up to a
// scheduler slice (a millisecond and more) later. The door steps aside once,
// so a banner's or an echo's first byte is seen when it is written.
void LetTheFarEndRun() { sched_yield(); }

}  // namespace

void OutputBatch::Attach(HostLine* line, bool slow) {
    line_ = line;
    slow_ = slow;
    stage_ = std::make_unique_for_overwrite<uint8_t[]>(kStageSize);
}

void OutputBatch::Begin(uint64_t nowNs, std::size_t coming) {
    burstStarts_ = false;
    if (start_ > 0 && start_ + count_ + coming > kStageSize) {
        std::memmove(stage_.get(), stage_.get() + start_, count_);
        start_ = 0;
    }
    if (coming == 0) return;
    // Quiet: nothing went either way for a millisecond. What the door
    // writes straight after the caller's bytes came in (the next page after
    // a More prompt was answered, an echo) is a reply: it joins the batch
    // and leaves with the rest of the reply, at the latest when the door
    // waits again.
    const uint64_t lastActive =
        static_cast<int64_t>(lastHeardNs_ - lastStagedNs_) > 0 ? lastHeardNs_ : lastStagedNs_;
    if (static_cast<int64_t>(nowNs - lastActive) >= static_cast<int64_t>(kMillisecond)) {
        burstBytes_ = 0;  // the line was quiet
        burstStarts_ = true;
    }
    if (static_cast<int64_t>(nowNs - lastStagedNs_) > 0) lastStagedNs_ = nowNs;
}

bool OutputBatch::Offer(uint64_t nowNs) {
    bool handedOver = false;
    if (count_ > 0) {
        const uint64_t wait = hostFull_ ? kFullHostRetry : kMillisecond;
        const bool immediate = !hostFull_ && burstBytes_ <= kImmediateBytes;
        if (!slow_ || flushNow_ || immediate || BatchFull() || nowNs - sinceNs_ >= wait || line_->HungUp()) {
            std::size_t took = line_->Write(stage_.get() + start_, count_);
            if (took > count_) took = count_;
            start_ += took;
            count_ -= took;
            if (count_ == 0) start_ = 0;
            hostFull_ = count_ > 0;
            sinceNs_ = nowNs;
            handedOver = true;
            if (slow_ && burstStarts_ && took > 0) LetTheFarEndRun();
        }
    } else if (line_->WantsWrite()) {
        line_->Write(stage_.get(), 0);
    }
    flushNow_ = false;
    burstStarts_ = false;
    return handedOver;
}

// The bytes a service would only add to a stage it holds: on a descriptor
// line, past the bytes that leave at once after a quiet spell, under a full
// batch, before the batch's millisecond or a paced duty is up and while the
// output is not quiet. A host that took part of the last offer is offered
// the rest again only after its retry time: until then every byte the
// driver writes would only join the stage, as far as it has room. A line
// that hangs up meanwhile is seen by the next service, at most the batch's
// millisecond later.
void OutputBatch::PlanHeld(uint64_t nextDueNs, bool loopback) {
    heldRoom_ = 0;
    if (!slow_ || count_ == 0 || loopback || burstBytes_ < kImmediateBytes || line_->HungUp()) return;
    const std::size_t room = kStageSize - start_ - count_;
    const std::size_t underBatch = kFlushBatch - 1 - std::min(count_, kFlushBatch - 1);
    heldRoom_ = hostFull_ ? room : std::min(underBatch, room);
    const uint64_t until = std::min({nextDueNs, DueAt(), lastStagedNs_ + kMillisecond});
    heldSpanNs_ = until > sinceNs_ ? until - sinceNs_ : 0;
}

}  // namespace platform
