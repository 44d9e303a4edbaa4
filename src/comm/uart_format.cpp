// Line format, modem control lines, break and the snapshot of a UART.
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"

namespace uart_internal {

namespace {

constexpr int32_t kMinBaud = 110;
constexpr int32_t kMaxBaud = static_cast<int32_t>(uart::BAUD_BASE);

// Line control bits by parity, in the order of LineParity.
constexpr uint8_t kParityBits[] = {
    /* ParityNone  */ 0x00,
    /* ParityOdd   */ uart::LCR_PARITY,
    /* ParityEven  */ uart::LCR_PARITY | uart::LCR_EPAR,
    /* ParityMark  */ uart::LCR_PARITY | uart::LCR_SPAR,
    /* ParitySpace */ uart::LCR_PARITY | uart::LCR_EPAR | uart::LCR_SPAR,
};
// SetFormat indexes this table with the caller's parity, so the entries must stay in LineParity
// order with none missing.
static_assert(sizeof kParityBits == ParitySpace + 1, "a line control value for every parity");
constexpr uint8_t kDataBits[] = {uart::LCR_WLEN5, uart::LCR_WLEN6, uart::LCR_WLEN7,
                                 uart::LCR_WLEN8};

// Reverse lookup in kParityBits. With the parity enable bit clear, the other two bits mean
// nothing; with it set, their four combinations match the four entries from ParityOdd on.
LineParity ParityOf(uint8_t lcr) {
    if ((lcr & uart::LCR_PARITY) == 0) return ParityNone;
    const uint8_t kind = lcr & (uart::LCR_EPAR | uart::LCR_SPAR);
    for (uint8_t code = ParityOdd; code <= ParitySpace; ++code) {
        if ((kParityBits[code] & (uart::LCR_EPAR | uart::LCR_SPAR)) == kind) return static_cast<LineParity>(code);
    }
    return ParityNone;
}

// While DLAB is set, the offsets of RBR/THR and IER reach the divisor latch instead. An interrupt
// handler running in between would read or write the divisor, so interrupts stay off until lcr
// closes the latch.
void WriteDivisor(const PortRecord* P, uint8_t lcr, uint8_t low, uint8_t high) {
    InterruptsOff off;
    Out(P, uart::LCR, uart::LCR_DLAB);
    Out(P, uart::DLL, low);
    Out(P, uart::DLM, high);
    Out(P, uart::LCR, lcr);
}

// The first format argument out of range, as the code to report; 0 when all fit.
uint16_t FormatArgumentError(LineParity Parity, uint8_t DataBits, uint8_t StopBits) {
    if (Parity > ParitySpace) return CommBadParity;
    if (DataBits < 5 || DataBits > 8) return CommBadDataBits;
    if (StopBits < 1 || StopBits > 2) return CommBadStopBits;
    return 0;
}

}  // namespace

// Each read clears one cause: LSR the line errors, MSR the modem deltas, RBR the received byte,
// IIR the empty transmitter. A byte waiting in RBR is lost.
void ClearPendingCauses(const PortRecord* P) {
    In(P, uart::LSR);
    In(P, uart::MSR);
    In(P, uart::RBR);
    In(P, uart::IIR);
}

// Reading LSR and MSR clears their error and delta bits, so the values are stored at once. They
// replace what the record had gathered before.
void TakeStatusClearingCauses(PortRecord* P) {
    P->LineStatus = In(P, uart::LSR);
    P->ModemStatus = In(P, uart::MSR);
    In(P, uart::RBR);
    In(P, uart::IIR);
}

// All arguments are checked before the first register write, so a rejected call changes neither
// the UART nor the format in the record. A Baud of 0 keeps the current speed and sets only the
// line format.
void SetFormat(PortRecord* P, int32_t Baud, LineParity Parity, uint8_t DataBits,
               uint8_t StopBits) {
    CommError = 0;
    if (Baud != 0 && (Baud < kMinBaud || Baud > kMaxBaud)) {
        RaiseError(P, CommBadBaud + CommReportedOffset);
        return;
    }
    if (uint16_t bad = FormatArgumentError(Parity, DataBits, StopBits); bad != 0) {
        RaiseError(P, static_cast<uint16_t>(bad + CommReportedOffset));
        return;
    }
    if (Baud != 0) {
        // The division rounds down. With a base of 115200, 110 baud gives 1047 (0417h), so 17h
        // goes to DLL and 04h to DLM.
        const uint32_t divisor = uart::BAUD_BASE / static_cast<uint32_t>(Baud);
        WriteDivisor(P, P->LineControl, static_cast<uint8_t>(divisor & 0xFF),
                     static_cast<uint8_t>(divisor >> 8));
        P->Baud = Baud;
    }
    // Built from nothing, so a break bit set earlier is dropped. For 7 data bits, even parity and
    // 2 stop bits it is 18h | 02h | 04h = 1Eh.
    P->LineControl = static_cast<uint8_t>(kParityBits[Parity] | kDataBits[DataBits - 5] |
                                          (StopBits == 2 ? uart::LCR_STOP : 0));
    Out(P, uart::LCR, P->LineControl);
    P->Parity = Parity;
    P->DataBits = DataBits;
    P->StopBits = StopBits;
    // Only a speed change discards the waiting byte and old status; with Baud 0 both survive.
    if (Baud != 0) TakeStatusClearingCauses(P);
}

// With FromUart the record is first refreshed from the registers; otherwise the caller gets the
// values the record already holds.
void GetFormat(PortRecord* P, int32_t& Baud, LineParity& Parity, uint8_t& DataBits,
               uint8_t& StopBits, bool FromUart) {
    CommError = 0;
    if (FromUart) {
        uint8_t lcr = 0, low = 0, high = 0;
        {
            InterruptsOff off;
            // Bounded in time like every transmitter wait; the format is
            // read whether or not the transmitter emptied.
            WaitForLsr(P, uart::LSR_TEMT);
            lcr = In(P, uart::LCR);
            Out(P, uart::LCR, uart::LCR_DLAB);
            low = In(P, uart::DLL);
            high = In(P, uart::DLM);
            Out(P, uart::LCR, lcr);
        }
        const uint32_t divisor = static_cast<uint32_t>(high) * 256u + low;
        // A divisor of 0 would divide by zero and is taken as 1. Rounding can make the result
        // differ from the speed once set: with a base of 115200, 50000 is stored as divisor 2 and
        // reads back as 57600.
        P->Baud = static_cast<int32_t>(divisor == 0 ? uart::BAUD_BASE : uart::BAUD_BASE / divisor);
        P->DataBits = static_cast<uint8_t>((lcr & uart::LCR_WLEN_MASK) + 5);
        P->StopBits = (lcr & uart::LCR_STOP) ? 2 : 1;
        P->Parity = ParityOf(lcr);
    }
    Baud = P->Baud;
    Parity = P->Parity;
    DataBits = P->DataBits;
    StopBits = P->StopBits;
}

void SetLines(PortRecord* P, bool Dtr, bool Rts) {
    CommError = 0;
    // OUT2 stays set whatever the arguments, because on a PC it connects the UART's interrupt line
    // to the 8259.
    P->ModemControl = static_cast<uint8_t>(uart::MCR_OUT2 | (Dtr ? uart::MCR_DTR : 0) |
                                           (Rts ? uart::MCR_RTS : 0));
    Out(P, uart::MCR, P->ModemControl);
}

void GetLines(PortRecord* P, bool& Dtr, bool& Rts) {
    CommError = 0;
    P->ModemControl = In(P, uart::MCR);
    Dtr = (P->ModemControl & uart::MCR_DTR) != 0;
    Rts = (P->ModemControl & uart::MCR_RTS) != 0;
}

// The transmitter itself times the break. The second THRE wait ends when the NUL has moved into
// the shift register, and only then is the break bit set. Each wait is bounded, so a stalled line
// still gets its old line control back.
void Break(PortRecord* P) {
    CommError = 0;
    const uint8_t lcr = In(P, uart::LCR);
    InterruptsOff off;
    WaitForLsr(P, uart::LSR_THRE);
    Out(P, uart::THR, 0x00);
    WaitForLsr(P, uart::LSR_THRE);
    Out(P, uart::LCR, static_cast<uint8_t>(lcr | uart::LCR_SBC));
    // The break lasts while the NUL is shifted out: one character frame.
    WaitForLsr(P, uart::LSR_TEMT);
    Out(P, uart::LCR, lcr);
}

// IER is read before the latch is opened, since its offset then reads DLM. Fifo and Vector are
// left untouched when their condition does not hold, and the restore tests the same conditions
// before using them.
void Snapshot(PortRecord* P, UartSnapshot& S) {
    S.Ier = In(P, uart::IER);
    S.Mcr = In(P, uart::MCR);
    S.Lcr = In(P, uart::LCR);
    {
        InterruptsOff off;
        Out(P, uart::LCR, static_cast<uint8_t>(S.Lcr | uart::LCR_DLAB));
        S.Dll = In(P, uart::DLL);
        S.Dlm = In(P, uart::DLM);
        Out(P, uart::LCR, S.Lcr);
    }
    if (UartDetect(P->BaseAddress, false) == Uart16550A) S.Fifo = In(P, uart::IIR);
    const int index = ComIndexOfDefaultBase(P->BaseAddress);
    if (index >= 0) S.Vector = platform::GetVector(DefaultVectorOf(index));
}

void RestoreSnapshotRegisters(PortRecord* P, const UartSnapshot& S) {
    Out(P, uart::IER, S.Ier);
    Out(P, uart::MCR, S.Mcr);
    {
        // The latch is opened with the snapshot's own line control, so the
        // line keeps its format and break state while the divisor goes in.
        InterruptsOff off;
        Out(P, uart::LCR, static_cast<uint8_t>(S.Lcr | uart::LCR_DLAB));
        Out(P, uart::DLL, S.Dll);
        Out(P, uart::DLM, S.Dlm);
        Out(P, uart::LCR, S.Lcr);
    }
    if (UartDetect(P->BaseAddress, false) == Uart16550A) {
        if ((S.Fifo & uart::IIR_FIFO_MASK) == uart::IIR_FIFO_ENABLED) {
            // IIR tells whether the FIFO was on but not its trigger level, so a fixed level is
            // passed here.
            UartSetFifo(P->BaseAddress, true, 8);
        } else {
            UartSetFifo(P->BaseAddress, false, 0);
        }
    }
    const int index = ComIndexOfDefaultBase(P->BaseAddress);
    if (index >= 0) platform::SetVector(DefaultVectorOf(index), S.Vector);
}

void RestoreSnapshot(PortRecord* P, const UartSnapshot& S) {
    RestoreSnapshotRegisters(P, S);
    // Done last, so that causes raised during the restore are cleared too and the record holds the
    // status after it.
    TakeStatusClearingCauses(P);
}

}  // namespace uart_internal
