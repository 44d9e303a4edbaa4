// The UART driver's ports: COM defaults, open and close, arming the interrupt
// through the 8259s and the vector table, and the operation table.
#include "comm/uart_driver.h"

#include <new>

#include "comm/flow_control.h"
#include "comm/port_table.h"
#include "comm/uart_internal.h"
#include "hw/pic_8259.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/pump/port_line.h"

using namespace uart_internal;

namespace {

constexpr int kComPorts = 8;
constexpr uint16_t kMinBufferSize = 10;
constexpr uint16_t kMaxBufferSize = 65521;
constexpr uint8_t kMaxIrq = 15;
constexpr char kDefaultXon = 0x11;   // DC1
constexpr char kDefaultXoff = 0x13;  // DC3

// Base, IRQ and vector of COM1 to COM8. Each vector is the IRQ plus 8 (IRQ 4 gives 0Ch), but
// nothing computes it, so an entry with another IRQ needs its vector changed too.
constexpr ComDefault kBootDefaults[kComPorts] = {
    {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B},
    {0x4220, 3, 0x0B}, {0x4228, 3, 0x0B}, {0x5220, 3, 0x0B}, {0x5228, 3, 0x0B},
};
// COM3 and COM4 on a PS/2 and on other machines.
constexpr ComDefault kPs2Com34[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr ComDefault kStandardCom34[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

struct UartDriverState {
    ComDefault defaults[kComPorts];
};
UartDriverState g;

void ResetDefaults() {
    for (int i = 0; i < kComPorts; ++i) g.defaults[i] = kBootDefaults[i];
}

// Takes only index 2 or 3, since k picks from a two-entry table. Except under KeepDefaults the
// whole entry is replaced, so values given earlier to SetComDefaults for COM3 or COM4 are lost at
// the next open.
void ApplyCom34Rule(uint8_t comIndex) {
    const int k = comIndex - 2;
    switch (Com34AddressMode) {
    case Com34Addresses::Ps2: g.defaults[comIndex] = kPs2Com34[k]; break;
    case Com34Addresses::Standard: g.defaults[comIndex] = kStandardCom34[k]; break;
    case Com34Addresses::Ps2OnPs2: g.defaults[comIndex] = IsPs2Machine() ? kPs2Com34[k] : kStandardCom34[k]; break;
    case Com34Addresses::KeepDefaults: break;
    }
}

// The mask register and bit of an IRQ at the 8259s.
uint16_t MaskPort(uint8_t irq) { return irq < 8 ? uart::PIC1_DATA : uart::PIC2_DATA; }
// Each 8259 has eight lines: IRQ 10 gives bit 2, mask 04h, in the second controller's register.
uint8_t MaskBit(uint8_t irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

void MaskIrq(uint8_t irq) {
    if (irq > kMaxIrq) return;
    const uint16_t port = MaskPort(irq);
    platform::IoWrite(port, static_cast<uint8_t>(platform::IoRead(port) | MaskBit(irq)));
}

void UnmaskIrq(uint8_t irq) {
    if (irq > kMaxIrq) return;
    const uint16_t port = MaskPort(irq);
    platform::IoWrite(port, static_cast<uint8_t>(platform::IoRead(port) & ~MaskBit(irq)));
    // The second controller reaches the processor through the cascade input of the first, so that
    // line must be open as well. MaskIrq leaves it alone, as other devices may depend on it.
    if (irq > 7) {
        const uint8_t cascade = static_cast<uint8_t>(1u << uart::PIC_CASCADE_IRQ);
        platform::IoWrite(uart::PIC1_DATA,
                          static_cast<uint8_t>(platform::IoRead(uart::PIC1_DATA) & ~cascade));
    }
}

// The rings go first because their addresses and sizes are read from the record. InSize and
// OutSize must still be the sizes allocated.
void FreeRecord(PortRecord*& P) {
    platform::HeapFreeMem(P->InBuffer, P->InSize);
    platform::HeapFreeMem(P->OutBuffer, P->OutSize);
    platform::HeapFreeMem(P, sizeof(PortRecord));
    P = nullptr;
}

// Allocation first, as the record and both rings come from the door's heap;
// a heap overflow ends the program from inside HeapGetMem.
PortRecord* AllocateRecord(uint16_t inSize, uint16_t outSize) {
    void* block = platform::HeapGetMem(sizeof(PortRecord));
    PortRecord* p = new (block) PortRecord{};
    p->InSize = inSize;
    p->OutSize = outSize;
    p->InBuffer = static_cast<uint8_t*>(platform::HeapGetMem(inSize));
    p->OutBuffer = static_cast<uint8_t*>(platform::HeapGetMem(outSize));
    return p;
}

// Lowest free slot with the lowest free entry; false when either is gone.
bool TakeSlot(PortRecord* p) {
    // Slots and entries are taken and released in pairs, lowest first, which keeps their numbers
    // equal: with ports 1 and 2 open and 1 closed, the next open gets slot 1 and entry 1 again.
    for (int slot = 1; slot <= PortTableSlots; ++slot) {
        if (PortTableRef(slot) != nullptr) continue;
        for (int entry = 1; entry <= InterruptEntries; ++entry) {
            if (PortEntryInUse(entry)) continue;
            PortEntrySetInUse(entry, true);
            p->Entry = static_cast<uint8_t>(entry);
            p->Slot = static_cast<uint8_t>(slot);
            PortTableRef(slot) = p;
            return true;
        }
        // Entries do not depend on the slot, so trying a higher slot would not help. A fifth open
        // ends here with slot 5 still free.
        return false;
    }
    return false;
}

void ReleaseSlot(PortRecord* p) {
    PortEntrySetInUse(p->Entry, false);
    PortTableRef(p->Slot) = nullptr;
}

void Arm(PortRecord* P, bool HookVector);
void Disarm(PortRecord* P, bool RestoreVector);
void Close(PortRecord*& P);

// P stays nullptr until everything has succeeded, so a caller never sees a half-built port.
// Failures before TakeSlot succeeds only have the record to give back.
void OpenAsIs(PortRecord*& P, uint8_t ComIndex, uint16_t InSize, uint16_t OutSize) {
    CommError = 0;
    P = nullptr;
    if (ComIndex >= kComPorts) {
        CommError = CommBadComIndex;
        return;
    }
    if (InSize < kMinBufferSize || InSize > kMaxBufferSize || OutSize < kMinBufferSize ||
        OutSize > kMaxBufferSize) {
        CommError = CommBadSize;
        return;
    }
    PortRecord* p = AllocateRecord(InSize, OutSize);
    if (ComIndex == 2 || ComIndex == 3) ApplyCom34Rule(ComIndex);
    p->BaseAddress = g.defaults[ComIndex].Base;
    p->Vector = g.defaults[ComIndex].Vector;
    p->ComIndex = ComIndex;
    // The card's host line first: its open may wait (for a caller to dial
    // in), a register access never does.
    platform::OpenPortLine(p->BaseAddress);
    if (!UartPresent(p->BaseAddress)) {
        CommError = CommNoUart;
        FreeRecord(p);
        return;
    }
    // Taken before the FIFO test and the arming below write to the UART, so that it holds the
    // state found at open.
    Snapshot(p, p->Snapshot);
    if (!TakeSlot(p)) {
        CommError = CommNoSlot;
        FreeRecord(p);
        return;
    }
    // Flow control off (the record starts zeroed).
    p->XonChar = kDefaultXon;
    p->XoffChar = kDefaultXoff;
    p->TxHold = TxNotHeld;
    p->InCount = p->OutCount = p->Overflows = 0;
    p->InHead = p->InTail = p->InBuffer;
    p->InEnd = p->InBuffer + InSize;
    p->OutHead = p->OutTail = p->OutBuffer;
    p->OutEnd = p->OutBuffer + OutSize;
    p->Options = PortOptDefaults;
    p->TxIdle = true;
    p->TxIntOn = false;
    p->CloseHook = Close;
    p->ErrorHook = PortDefaultErrorHook;
    p->ErrorContext = nullptr;
    p->AbortHook = PortDefaultAbortHook;
    p->Is8250B = UartDetect(p->BaseAddress, false) == Uart8250B;
    int32_t baud = 0;
    LineParity parity = ParityNone;
    uint8_t dataBits = 0, stopBits = 0;
    GetFormat(p, baud, parity, dataBits, stopBits, true);
    p->LineControl = 0;
    bool dtr = false, rts = false;
    GetLines(p, dtr, rts);
    // Must be set before Disarm, which masks P->Irq: the zeroed record would make that IRQ 0, the
    // system timer.
    p->Irq = g.defaults[ComIndex].Irq;
    Disarm(p, false);
    Arm(p, true);
    CommError = 0;
    P = p;
}

void Open(PortRecord*& P, uint8_t ComIndex, int32_t Baud, LineParity Parity, uint8_t DataBits,
          uint8_t StopBits, uint16_t InSize, uint16_t OutSize, uint16_t Options) {
    OpenAsIs(P, ComIndex, InSize, OutSize);
    if (CommError != 0) return;
    SetFormat(P, Baud, Parity, DataBits, StopBits);
    // Undoes the open while keeping the caller's pointer null. The record goes last, as Disarm and
    // ReleaseSlot still read it.
    if (CommError != 0) {
        Disarm(P, true);
        ReleaseSlot(P);
        FreeRecord(P);
        return;
    }
    // The caller's bits replace the defaults set by OpenAsIs; only the high-IRQ bit found by Arm
    // survives. Options 0040h on IRQ 10 gives 1040h.
    P->Options = static_cast<uint16_t>(Options | (P->Options & PortOptHighIrq));
    const bool raise = (Options & PortOptRaiseLines) != 0;
    SetLines(P, raise, raise);
}

void Close(PortRecord*& P) {
    CommError = 0;
    if (P == nullptr) return;
    // P may be the table slot itself, as when PortExitHandler closes ports. ReleaseSlot then
    // clears P, so the record must be reached through this copy until it is freed.
    PortRecord* p = P;
    Disarm(p, false);
    if (p->Options & PortOptRestoreUart) {
        RestoreSnapshotRegisters(p, p->Snapshot);
    } else {
        // Without the restore option the line format stays as it is, and only the vector goes
        // back.
        platform::SetVector(p->Vector, p->Snapshot.Vector);
        p->ModemControl = static_cast<uint8_t>(p->ModemControl & ~uart::MCR_OUT2);
        Out(p, uart::MCR, p->ModemControl);
    }
    // Comes after the restore, because the MCR written back there could raise DTR and RTS again.
    if (p->Options & PortOptDropLines) Out(p, uart::MCR, 0x00);
    ClearPendingCauses(p);
    ReleaseSlot(p);
    FreeRecord(p);
    P = nullptr;
}

// Interrupts stay off until the function returns. The IRQ is masked while the vector changes, and
// OUT2, which gates the UART's interrupt line on a PC, is raised last, once the handler is in
// place. P->Entry must already be set.
void Arm(PortRecord* P, bool HookVector) {
    InterruptsOff off;
    // 0Dh leaves out bit 1, the transmitter-empty interrupt. TxIntOn and TxIdle below match that:
    // the first queued byte has to be started by hand.
    P->IerValue = kIerArmed;
    Out(P, uart::IER, 0x00);
    Out(P, uart::IER, P->IerValue);
    TakeStatusClearingCauses(P);
    P->Irq = g.defaults[P->ComIndex].Irq;
    MaskIrq(P->Irq);
    if (P->Irq > 7) P->Options |= PortOptHighIrq;
    else P->Options = static_cast<uint16_t>(P->Options & ~PortOptHighIrq);
    if (HookVector) platform::SetVector(P->Vector, UartEntryRoutine(P->Entry));
    UnmaskIrq(P->Irq);
    // Starts from the register, so DTR and RTS keep their present levels.
    P->ModemControl = static_cast<uint8_t>(In(P, uart::MCR) | uart::MCR_OUT2);
    Out(P, uart::MCR, P->ModemControl);
    P->TxIdle = true;
    P->TxIntOn = false;
}

// Works from the ModemControl image rather than a register reading, so the image must be current.
// The vector is put back only after the UART is silenced and its IRQ masked.
void Disarm(PortRecord* P, bool RestoreVector) {
    InterruptsOff off;
    P->ModemControl = static_cast<uint8_t>(P->ModemControl & ~uart::MCR_OUT2);
    Out(P, uart::MCR, P->ModemControl);
    Out(P, uart::IER, 0x00);
    ClearPendingCauses(P);
    MaskIrq(P->Irq);
    if (RestoreVector) platform::SetVector(P->Vector, P->Snapshot.Vector);
}

// Zero leaves a field as it is, so IRQ 0 cannot be set: base 0, IRQ 5, vector 0Dh changes only the
// last two. Both checks come first, so a refused call changes nothing. An open port keeps the base
// and vector copied at its open.
void SetComDefaults(uint8_t ComIndex, uint16_t Base, uint8_t Irq, uint8_t Vector) {
    CommError = 0;
    if (ComIndex >= kComPorts) {
        CommError = CommBadComIndex;
        return;
    }
    if (Irq > kMaxIrq) {
        CommError = CommBadIrq;
        return;
    }
    if (Base != 0) g.defaults[ComIndex].Base = Base;
    if (Irq != 0) g.defaults[ComIndex].Irq = Irq;
    if (Vector != 0) g.defaults[ComIndex].Vector = Vector;
}

}  // namespace

namespace uart_internal {

// When two COM ports share a base, the lower index is returned; -1 means no match and must not be
// passed to DefaultVectorOf, which does no range check.
int ComIndexOfDefaultBase(uint16_t Base) {
    for (int i = 0; i < kComPorts; ++i) {
        if (g.defaults[i].Base == Base) return i;
    }
    return -1;
}

uint8_t DefaultVectorOf(int ComIndex) { return g.defaults[ComIndex].Vector; }

}  // namespace uart_internal

ComDefault UartComDefault(uint8_t ComIndex) {
    return ComIndex < kComPorts ? g.defaults[ComIndex] : ComDefault{0, 0, 0};
}


// The initialisers must follow the member order of PortDriver. One left out would be a null
// pointer, called without a check by PortWriteChar.
const PortDriver UartDriver = {
    .PortOpen = Open,
    .PortOpenAsIs = OpenAsIs,
    .PortClose = Close,
    .PortSetFormat = SetFormat,
    .PortGetFormat = GetFormat,
    .PortSetLines = SetLines,
    .PortGetLines = GetLines,
    .PortReadChar = ReadChar,
    .PortLookAhead = LookAhead,
    .PortWriteChar = WriteChar,
    .PortStartSending = StartSending,
    .PortInputWaiting = InputWaiting,
    .PortCanWrite = CanWrite,
    .PortBreak = Break,
    .PortArm = Arm,
    .PortDisarm = Disarm,
    .PortSnapshot = Snapshot,
    .PortRestoreSnapshot = RestoreSnapshot,
    .PortRaiseError = RaiseError,
    .PortLineStatus = LineStatus,
    .PortModemStatus = ModemStatus,
    .PortSetHardwareFlow = FlowSetHardware,
    .PortHardwareFlowState = FlowHardwareState,
    .PortSetXonXoff = FlowSetXonXoff,
    .PortXonXoffState = FlowXonXoffState,
    .PortSetXonXoffChars = FlowSetXonXoffChars,
    .PortBufferCounts = BufferCounts,
    .PortDiscard = Discard,
    .PortSetComDefaults = SetComDefaults,
};

// Drops changes made through SetComDefaults. Freeing the entries belongs with emptying the slots
// in PortTableInit, as the two are used in pairs.
void UartDriverInit() {
    ResetDefaults();
    CommDriver = UartDriver;
    PortEntriesFree();
}
