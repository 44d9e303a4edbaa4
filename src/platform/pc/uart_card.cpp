// The virtual 8250-family UART. Every register read carries its side effects
// in its Read function (ReadIir, ReadLsr, PopRx, the MSR case here), every
// change ends in UpdateIrq, which alone decides the interrupt output. The
// registers a driver touches for every byte are inline in uart_card.h.
#include "platform/pc/uart_card.h"

#include <algorithm>

#include "hw/uart_16550.h"
#include "platform/pc/machine_internal.h"

namespace platform {

using namespace uart;

namespace {

uint8_t LsrBitsOf(uint8_t lineErrors) {
    uint8_t bits = 0;
    if (lineErrors & kLineParityError) bits |= LSR_PE;
    if (lineErrors & kLineFramingError) bits |= LSR_FE;
    if (lineErrors & kLineBreak) bits |= LSR_BI;
    if (lineErrors & kLineOverrun) bits |= LSR_OE;
    return bits;
}

LineFormat FormatOf(uint8_t lcr, uint8_t dll, uint8_t dlm) {
    LineFormat f;
    unsigned divisor = dlm * 256u + dll;
    f.baud = divisor == 0 ? 0 : BAUD_BASE / divisor;
    f.dataBits = (lcr & LCR_WLEN_MASK) + 5;
    f.stopBits = (lcr & LCR_STOP) ? 2 : 1;
    if (!(lcr & LCR_PARITY)) {
        f.parity = 'N';
    } else if (lcr & LCR_SPAR) {
        f.parity = (lcr & LCR_EPAR) ? 'S' : 'M';
    } else {
        f.parity = (lcr & LCR_EPAR) ? 'E' : 'O';
    }
    return f;
}

// The MSR status bits (no deltas) of the modem inputs.
uint8_t MsrLevelsOf(const ModemInputs& in) {
    uint8_t bits = 0;
    if (in.cts) bits |= MSR_CTS;
    if (in.dsr) bits |= MSR_DSR;
    if (in.ri) bits |= MSR_RI;
    if (in.dcd) bits |= MSR_DCD;
    return bits;
}

bool SameFormat(const LineFormat& a, const LineFormat& b) {
    return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity &&
           a.stopBits == b.stopBits;
}

}  // namespace

UartCard::UartCard(uint16_t base, int comNumber, UartModel model, int irq)
    : base_(base), comNumber_(comNumber), model_(model), levelBit_(LevelBitOf(irq)) {
    // As the BBS left the port: 8 data bits, DTR and RTS up.
    lcr_ = LCR_WLEN8;
    mcr_ = MCR_DTR | MCR_RTS;
    pushedDtr_ = pushedRts_ = true;
    pushedFormat_ = FormatOf(lcr_, dll_, dlm_);
}

// The registers start as the host line is set, so a program that keeps the
// port as it found it changes nothing on the host.
void UartCard::TakeLineFormat() {
    LineFormat f;
    if (!line_->CurrentFormat(f)) return;
    if (f.baud > 0) {
        unsigned divisor = BAUD_BASE / f.baud;
        if (divisor == 0) divisor = 1;
        dll_ = static_cast<uint8_t>(divisor & 0xFF);
        dlm_ = static_cast<uint8_t>(divisor >> 8);
    }
    uint8_t lcr = static_cast<uint8_t>((f.dataBits >= 5 && f.dataBits <= 8) ? f.dataBits - 5 : 3);
    if (f.stopBits == 2) lcr |= LCR_STOP;
    switch (f.parity) {
    case 'O': lcr |= LCR_PARITY; break;
    case 'E': lcr |= LCR_PARITY | LCR_EPAR; break;
    case 'M': lcr |= LCR_PARITY | LCR_SPAR; break;
    case 'S': lcr |= LCR_PARITY | LCR_EPAR | LCR_SPAR; break;
    default: break;
    }
    lcr_ = lcr;
    pushedFormat_ = FormatOf(lcr_, dll_, dlm_);
}

UartCard::~UartCard() = default;

void UartCard::SetModel(UartModel model) {
    model_ = model;
    if (!HasFifo()) {
        fcr_ = 0;
        ClearRx();
        ClearTx();
    }
    FifoChanged();
    answers_ = model_ != UartModel::None && line_ != nullptr;
    HotChanged();
    UpdateIrq();
}

void UartCard::FifoChanged() {
    fifoOn_ = HasFifo() && (fcr_ & FCR_ENABLE_FIFO) != 0;
    rxTrigger_ = fifoOn_ ? TriggerLevel() : 1;
    iirFifoBits_ = !fifoOn_ ? 0 : model_ == UartModel::Uart16550A ? IIR_FIFO_ENABLED : IIR_FIFO_UNUSABLE;
    MarkUrgent();
    RxChanged();
}

bool UartCard::HasFifo() const {
    return model_ == UartModel::Uart16550A || model_ == UartModel::Uart16550;
}

int UartCard::TriggerLevel() const {
    switch (fcr_ & FCR_TRIGGER_MASK) {
    case FCR_TRIGGER_1: return 1;
    case FCR_TRIGGER_4: return 4;
    case FCR_TRIGGER_8: return 8;
    default: return 14;
    }
}

void UartCard::AttachLine(std::unique_ptr<HostLine> line) {
    if (line_ || !line || model_ == UartModel::None) return;
    line_ = std::move(line);
    slowLine_ = line_->PollFd() >= 0;
    out_.Attach(line_.get(), slowLine_);
    TakeLineFormat();
    inputs_ = line_->Inputs();
    // Start from the modem inputs as they are, with no change pending.
    msr_ = MsrLevelsOf(inputs_);
    MsrChanged();
    answers_ = true;
    HotChanged();
    MarkUrgent();
}

uint8_t UartCard::ReadLsrShowing(uint8_t v) {
    v |= lsrErrors_;
    if (rxCount_ > 0) v |= LSR_DR;
    if (fifoOn_) v |= FifoErrorBit();
    lsrErrors_ = 0;
    LsrChanged();
    UpdateIrq();
    return v;
}

// LSR's FIFO error bit: an error shown or held by a byte in the FIFO.
uint8_t UartCard::FifoErrorBit() const {
    bool error = (lsrErrors_ & LSR_BRK_ERROR_BITS) != 0;
    for (int i = 0; i < rxCount_ && !error; ++i) error = rxErr_[Slot(rxHead_ + i)] != 0;
    return error ? LSR_FIFOE : 0;
}

// Only the reads of RBR, IIR, LSR and MSR change the chip; the others leave
// the interrupt output as it is.
uint8_t UartCard::ReadRegister(uint16_t offset) {
    if (!answers_) return 0xFF;
    uint8_t v = 0;
    switch (offset) {
    case RBR:  // also DLL
        if (lcr_ & LCR_DLAB) return dll_;
        v = PopRx();
        break;
    case IER:  // also DLM
        return (lcr_ & LCR_DLAB) ? dlm_ : ier_;
    case IIR: return ReadIir();
    case LCR: return lcr_;
    case MCR: return mcr_;
    case LSR: return ReadLsr();
    case MSR:
        v = msr_;
        msr_ &= static_cast<uint8_t>(~MSR_ANY_DELTA);
        MsrChanged();
        break;
    case SCR: return model_ == UartModel::Uart8250B ? 0xFF : scr_;
    default: return 0xFF;
    }
    UpdateIrq();
    return v;
}

void UartCard::WriteRegister(uint16_t offset, uint8_t value) {
    if (!answers_) return;
    switch (offset) {
    case THR:  // also DLL
        if (!(lcr_ & LCR_DLAB)) return WriteThr(value);
        dll_ = value;
        formatDirty_ = true;
        MarkUrgent();
        break;
    case IER:  // also DLM
        if (!(lcr_ & LCR_DLAB)) return WriteIer(value);
        dlm_ = value;
        formatDirty_ = true;
        MarkUrgent();
        break;
    case FCR:
        if (HasFifo()) {
            bool wasOn = FifoOn();
            fcr_ = value & (FCR_ENABLE_FIFO | FCR_DMA_SELECT | FCR_TRIGGER_MASK);
            FifoChanged();
            if (FifoOn() != wasOn) {
                ClearRx();
                ClearTx();
            }
            if (FifoOn()) {
                if (value & FCR_CLEAR_RCVR) ClearRx();
                if (value & FCR_CLEAR_XMIT) ClearTx();
            }
            FifoChanged();
        }
        break;
    case LCR: {
        uint8_t old = lcr_;
        lcr_ = value;
        HotChanged();
        formatDirty_ = true;
        MarkUrgent();
        if (((old ^ value) & LCR_SBC) && !(mcr_ & MCR_LOOP)) {
            line_->SetBreak((value & LCR_SBC) != 0);
        }
        break;
    }
    case MCR:
        mcr_ = value & MCR_MASK;
        irqGate_ = (mcr_ & MCR_OUT2) && !(mcr_ & MCR_LOOP) ? 0xFF : 0;
        MarkUrgent();  // loopback may have changed where bytes go
        PushOutputs();
        FollowModemInputs(0, false);
        break;
    case SCR:
        if (model_ != UartModel::Uart8250B) scr_ = value;
        break;
    default: break;  // LSR and MSR are read-only
    }
    UpdateIrq();
}

void UartCard::PushRx(uint8_t byte, uint8_t lsrBits) {
    if (lsrBits & LSR_OE) lsrErrors_ |= LSR_OE;  // reported when it happens
    if (rxCount_ >= Depth()) {
        lsrErrors_ |= LSR_OE;
        LsrChanged();
        return;
    }
    std::size_t at = Slot(rxHead_ + rxCount_);
    rx_[at] = byte;
    rxErr_[at] = lsrBits & (LSR_PE | LSR_FE | LSR_BI);
    ++rxCount_;
    ++bytesReceived_;
    arrivedSincePoll_ = true;
    if (rxCount_ == 1) ShowHeadErrors();
    RxChanged();
    LsrChanged();
}

uint8_t UartCard::PopRx() {
    if (rxCount_ == 0) return rx_[Slot(rxHead_ + FIFO_SIZE - 1)];  // the last byte again
    uint8_t byte = rx_[Slot(rxHead_)];
    rxHead_ = (rxHead_ + 1) % FIFO_SIZE;
    --rxCount_;
    timeoutPending_ = false;
    MarkUrgent();  // a character time-out may start again
    ShowHeadErrors();
    RxChanged();
    LsrChanged();
    return byte;
}

// The LSR shows the errors of the byte about to be read from RBR.
void UartCard::ShowHeadErrors() {
    if (rxCount_ == 0) return;
    lsrErrors_ |= rxErr_[Slot(rxHead_)];
    rxErr_[Slot(rxHead_)] = 0;
}

void UartCard::ClearRx() {
    rxCount_ = 0;
    rxErr_.fill(0);
    timeoutPending_ = false;
    RxChanged();
}

void UartCard::ClearTx() {
    txCount_ = 0;
    SetThri(true);
}

bool UartCard::Transmit(uint64_t nowNs) {
    const bool hadBytes = txCount_ > 0;
    if (mcr_ & MCR_LOOP) {
        while (txCount_ > 0) {
            uint8_t byte = tx_[Slot(txHead_)];
            txHead_ = (txHead_ + 1) % FIFO_SIZE;
            --txCount_;
            PushRx(byte, 0);
        }
    } else {
        // The machine's clock may be old after a stretch without platform
        // calls (file work): an empty stage looks at the real one, for the
        // quiet spell and for the age of the batch it starts.
        if (txCount_ > 0 && out_.Empty()) nowNs = pc::NowNs();
        out_.Begin(nowNs, static_cast<std::size_t>(txCount_));
        while (txCount_ > 0 && out_.HasRoom()) {
            out_.Add(tx_[Slot(txHead_)], nowNs);
            txHead_ = static_cast<int>(Slot(txHead_ + 1));
            --txCount_;
        }
    }
    if (hadBytes && txCount_ == 0) SetThri(true);
    return out_.Offer(nowNs);
}

void UartCard::Receive(uint64_t nowNs) {
    if (mcr_ & MCR_LOOP) return;  // the receiver listens to the transmitter
    int room = Depth() - rxCount_;
    if (room <= 0) return;        // the host keeps the rest
    if (slowLine_ && !readNow_ && nowNs < nextReadNs_) return;
    uint8_t data[FIFO_SIZE], errors[FIFO_SIZE];
    std::size_t got = line_->ReadWithErrors(data, errors, static_cast<std::size_t>(room));
    if (got > static_cast<std::size_t>(room)) got = static_cast<std::size_t>(room);
    for (std::size_t i = 0; i < got; ++i) PushRx(data[i], LsrBitsOf(errors[i]));
    if (got > 0) out_.Heard(nowNs);
    readNow_ = got > 0;
    if (got == 0) nextReadNs_ = nowNs + kMillisecond;
}

void UartCard::FollowModemInputs(uint64_t nowNs, bool refresh) {
    ModemInputs in;
    if (mcr_ & MCR_LOOP) {
        in.cts = mcr_ & MCR_RTS;
        in.dsr = mcr_ & MCR_DTR;
        in.ri = mcr_ & MCR_OUT1;
        in.dcd = mcr_ & MCR_OUT2;
    } else {
        if (refresh && line_ && (!slowLine_ || nowNs >= nextInputsNs_)) {
            inputs_ = line_->Inputs();
            nextInputsNs_ = nowNs + kMillisecond;
        }
        in = inputs_;
    }
    uint8_t now = MsrLevelsOf(in);
    uint8_t before = msr_ & static_cast<uint8_t>(~MSR_ANY_DELTA);
    uint8_t changed = before ^ now;
    uint8_t delta = msr_ & MSR_ANY_DELTA;
    if (changed & MSR_CTS) delta |= MSR_DCTS;
    if (changed & MSR_DSR) delta |= MSR_DDSR;
    if (changed & MSR_DCD) delta |= MSR_DDCD;
    if ((before & MSR_RI) && !(now & MSR_RI)) delta |= MSR_TERI;
    msr_ = now | delta;
    MsrChanged();
}

void UartCard::PushOutputs() {
    bool loop = mcr_ & MCR_LOOP;  // loopback holds the outputs inactive
    bool dtr = !loop && (mcr_ & MCR_DTR);
    bool rts = !loop && (mcr_ & MCR_RTS);
    if (dtr != pushedDtr_ || rts != pushedRts_) {
        line_->SetOutputs(dtr, rts);
        pushedDtr_ = dtr;
        pushedRts_ = rts;
    }
}

void UartCard::PushFormat() {
    if (!formatDirty_ || (lcr_ & LCR_DLAB)) return;  // mid-way through a divisor change
    formatDirty_ = false;
    LineFormat f = FormatOf(lcr_, dll_, dlm_);
    if (SameFormat(f, pushedFormat_)) return;
    pushedFormat_ = f;
    line_->SetFormat(f);
}

// The bytes from THR to the stage, and to the host when their time has come.
// A stage that was not empty and gave nothing to the host keeps its due time.
void UartCard::ServeTransmitter(uint64_t nowNs) {
    const bool staged = !out_.Empty();
    const bool handedOver = Transmit(nowNs);
    UpdateIrq();
    onlyThr_ = false;
    if (staged && !handedOver) {
        urgent_ = txCount_ > 0 || out_.BatchFull();
    } else {
        PlanService();
    }
    out_.PlanHeld(nextDueNs_, (mcr_ & MCR_LOOP) != 0);
}

void UartCard::Service(uint64_t nowNs) {
    onlyThr_ = false;
    if (model_ == UartModel::None) return;
    arrivedSincePoll_ = false;
    PushFormat();
    Transmit(nowNs);
    Receive(nowNs);
    if (FifoOn()) {
        // A character time-out: bytes below the trigger level and nothing new.
        if (rxCount_ == 0) {
            timeoutPending_ = false;
        } else if (!arrivedSincePoll_ && rxCount_ < TriggerLevel()) {
            timeoutPending_ = true;
        }
        RxChanged();
    }
    FollowModemInputs(nowNs, true);
    UpdateIrq();
    PlanService();
    out_.PlanHeld(nextDueNs_, (mcr_ & MCR_LOOP) != 0);
}

// When the next service is due without a register access asking for one.
void UartCard::PlanService() {
    uint64_t due = nextInputsNs_;
    if (!out_.Empty() || line_->WantsWrite()) due = std::min(due, out_.DueAt());
    if (nextReadNs_ < due) due = nextReadNs_;
    nextDueNs_ = due;
    urgent_ = ServiceUrgent();
}

int UartCard::PollFd() const { return line_ ? line_->PollFd() : -1; }

int UartCard::PollWriteFd() const { return line_ ? line_->PollWriteFd() : -1; }

bool UartCard::WantsInput() const {
    return line_ && !(mcr_ & MCR_LOOP) && rxCount_ < Depth();
}

bool UartCard::WantsOutput() const {
    return line_ && (!out_.Empty() || txCount_ > 0 || line_->WantsWrite());
}

}  // namespace platform
