// The port interface: the status word, the operation table and its NullDriver,
// the port table with its exit handler, and the operations the door calls on
// top of the driver.
#include "comm/port.h"

#include "comm/port_table.h"
#include "hw/uart_16550.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"

// One word for all ports, so a caller must read it before the next operation overwrites it.
uint16_t CommError = 0;
// PortTableInit fills this with NullDriver. The Port functions call through it without a null
// test, so that has to happen first.
PortDriver CommDriver{};
// Slots count from 1; index 0 is spare.
PortRecord* PortTable[PortTableSlots + 1] = {};

namespace {

// Beside the table (PortTable) itself.
struct PortTableState {
    bool entryInUse[InterruptEntries + 1] = {};  // index 0 unused
    PortRecord* outOfRange = nullptr;            // what a bad slot number refers to
};
PortTableState g;

void NotAvailable() { CommError = CommNotAvailable; }

// P is left as the caller passed it, so CommError is the only sign that no port was opened.
void NullOpen(PortRecord*&, uint8_t, int32_t, LineParity, uint8_t, uint8_t, uint16_t, uint16_t,
              uint16_t) {
    NotAvailable();
}
void NullOpenAsIs(PortRecord*&, uint8_t, uint16_t, uint16_t) { NotAvailable(); }
void NullClose(PortRecord*&) { NotAvailable(); }
void NullSetFormat(PortRecord*, int32_t, LineParity, uint8_t, uint8_t) { NotAvailable(); }
// The results keep the caller's values; they mean nothing unless CommError is checked or they were
// set beforehand.
void NullGetFormat(PortRecord*, int32_t&, LineParity&, uint8_t&, uint8_t&, bool) { NotAvailable(); }
void NullSetLines(PortRecord*, bool, bool) { NotAvailable(); }
void NullGetLines(PortRecord*, bool&, bool&) { NotAvailable(); }
void NullReadChar(PortRecord*, char&) { NotAvailable(); }
void NullLookAhead(PortRecord*, char&, uint16_t) { NotAvailable(); }
void NullWriteChar(PortRecord*, char) { NotAvailable(); }
void NullPort(PortRecord*) { NotAvailable(); }
// Serves both the input and the output question, so a loop waiting for true needs an end of its
// own.
bool NullPortFalse(PortRecord*) {
    NotAvailable();
    return false;
}
void NullPortFlag(PortRecord*, bool) { NotAvailable(); }
void NullSnapshot(PortRecord*, UartSnapshot&) { NotAvailable(); }
void NullRestoreSnapshot(PortRecord*, const UartSnapshot&) { NotAvailable(); }
// With no driver there is no hook to call: the code alone is the report.
void NullRaiseError(PortRecord*, uint16_t Code) { CommError = Code; }
// Zero has no status bit set, so PortCarrier reports no carrier under NullDriver.
uint8_t NullPortByte(PortRecord*) {
    NotAvailable();
    return 0;
}
void NullSetFlow(PortRecord*, bool, uint16_t, uint16_t, uint16_t) { NotAvailable(); }
FlowState NullFlowState(PortRecord*) {
    NotAvailable();
    return FlowOff;
}
void NullSetXonXoffChars(PortRecord*, char, char, bool) { NotAvailable(); }
void NullBufferCounts(PortRecord*, uint16_t&, uint16_t&, uint16_t&, uint16_t&) { NotAvailable(); }
void NullDiscard(PortRecord*, bool, bool) { NotAvailable(); }
void NullSetComDefaults(uint8_t, uint16_t, uint8_t, uint8_t) { NotAvailable(); }

}  // namespace

// Functions with the same signature share an entry. A slot added to PortDriver needs one here too,
// because the Port functions call their slots untested.
const PortDriver NullDriver = {
    .PortOpen = NullOpen,
    .PortOpenAsIs = NullOpenAsIs,
    .PortClose = NullClose,
    .PortSetFormat = NullSetFormat,
    .PortGetFormat = NullGetFormat,
    .PortSetLines = NullSetLines,
    .PortGetLines = NullGetLines,
    .PortReadChar = NullReadChar,
    .PortLookAhead = NullLookAhead,
    .PortWriteChar = NullWriteChar,
    .PortStartSending = NullPort,
    .PortInputWaiting = NullPortFalse,
    .PortCanWrite = NullPortFalse,
    .PortBreak = NullPort,
    .PortArm = NullPortFlag,
    .PortDisarm = NullPortFlag,
    .PortSnapshot = NullSnapshot,
    .PortRestoreSnapshot = NullRestoreSnapshot,
    .PortRaiseError = NullRaiseError,
    .PortLineStatus = NullPortByte,
    .PortModemStatus = NullPortByte,
    .PortSetHardwareFlow = NullSetFlow,
    .PortHardwareFlowState = NullFlowState,
    .PortSetXonXoff = NullSetFlow,
    .PortXonXoffState = NullFlowState,
    .PortSetXonXoffChars = NullSetXonXoffChars,
    .PortBufferCounts = NullBufferCounts,
    .PortDiscard = NullDiscard,
    .PortSetComDefaults = NullSetComDefaults,
};

// Leaves the code as it is, so the error stands as raised.
void PortDefaultErrorHook(void*, uint16_t&) {}
// Never asks for an abort, so a wait with this hook ends by its own condition or its timer.
bool PortDefaultAbortHook() { return false; }

// ---- Port table ------------------------------------------------------------------

PortRecord*& PortTableRef(int Slot) {
    // A bad slot number, 0 included, still yields a reference that can be read or assigned. It is
    // cleared on each such call, so a pointer stored through an earlier one is not found again.
    if (Slot < 1 || Slot > PortTableSlots) {
        g.outOfRange = nullptr;
        return g.outOfRange;
    }
    return PortTable[Slot];
}

bool PortEntryInUse(int Entry) {
    // The range test comes first and guards the index; an entry outside 1..InterruptEntries reads
    // as not in use.
    return Entry >= 1 && Entry <= InterruptEntries && g.entryInUse[Entry];
}

void PortEntrySetInUse(int Entry, bool InUse) {
    if (Entry >= 1 && Entry <= InterruptEntries) g.entryInUse[Entry] = InUse;
}

void PortEntriesFree() {
    for (bool& used : g.entryInUse) used = false;
}

// Clears the slots without calling any CloseHook, so a port still open would be forgotten, not
// closed. It also puts NullDriver back in place of the current driver.
void PortTableInit() {
    g = PortTableState{};
    for (PortRecord*& slot : PortTable) slot = nullptr;
    CommDriver = NullDriver;
}

void PortExitHandler() {
    for (int slot = 1; slot <= PortTableSlots; ++slot) {
        // A reference, so that clearing it below empties the table slot and not a local copy.
        PortRecord*& p = PortTable[slot];
        if (p == nullptr) continue;
        if (p->CloseHook != nullptr) {
            p->CloseHook(p);
        }
        // A hook that left the slot filled must not leave the port reachable
        // for a second close.
        p = nullptr;
    }
}

// ---- Operations through the table -------------------------------------------------

void PortOpen(PortRecord*& P, uint8_t ComIndex, int32_t Baud, LineParity Parity,
              uint8_t DataBits, uint8_t StopBits, uint16_t InSize, uint16_t OutSize,
              uint16_t Options) {
    // P travels by reference, so setting the caller's pointer is up to the driver.
    CommDriver.PortOpen(P, ComIndex, Baud, Parity, DataBits, StopBits, InSize, OutSize, Options);
}
void PortOpenAsIs(PortRecord*& P, uint8_t ComIndex, uint16_t InSize, uint16_t OutSize) {
    CommDriver.PortOpenAsIs(P, ComIndex, InSize, OutSize);
}
void PortClose(PortRecord*& P) { CommDriver.PortClose(P); }
void PortSetFormat(PortRecord* P, int32_t Baud, LineParity Parity, uint8_t DataBits,
                   uint8_t StopBits) {
    CommDriver.PortSetFormat(P, Baud, Parity, DataBits, StopBits);
}
void PortGetFormat(PortRecord* P, int32_t& Baud, LineParity& Parity, uint8_t& DataBits,
                   uint8_t& StopBits, bool FromUart) {
    CommDriver.PortGetFormat(P, Baud, Parity, DataBits, StopBits, FromUart);
}
void PortSetLines(PortRecord* P, bool Dtr, bool Rts) { CommDriver.PortSetLines(P, Dtr, Rts); }
void PortGetLines(PortRecord* P, bool& Dtr, bool& Rts) { CommDriver.PortGetLines(P, Dtr, Rts); }
void PortReadChar(PortRecord* P, char& C) { CommDriver.PortReadChar(P, C); }
void PortLookAhead(PortRecord* P, char& C, uint16_t Index) {
    CommDriver.PortLookAhead(P, C, Index);
}
void PortStartSending(PortRecord* P) { CommDriver.PortStartSending(P); }
bool PortInputWaiting(PortRecord* P) { return CommDriver.PortInputWaiting(P); }
bool PortCanWrite(PortRecord* P) { return CommDriver.PortCanWrite(P); }
void PortBreak(PortRecord* P) { CommDriver.PortBreak(P); }
void PortArm(PortRecord* P, bool HookVector) { CommDriver.PortArm(P, HookVector); }
void PortDisarm(PortRecord* P, bool RestoreVector) { CommDriver.PortDisarm(P, RestoreVector); }
void PortSnapshot(PortRecord* P, UartSnapshot& S) { CommDriver.PortSnapshot(P, S); }
void PortRestoreSnapshot(PortRecord* P, const UartSnapshot& S) {
    CommDriver.PortRestoreSnapshot(P, S);
}
void PortRaiseError(PortRecord* P, uint16_t Code) { CommDriver.PortRaiseError(P, Code); }
uint8_t PortLineStatus(PortRecord* P) { return CommDriver.PortLineStatus(P); }
uint8_t PortModemStatus(PortRecord* P) { return CommDriver.PortModemStatus(P); }
void PortSetHardwareFlow(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                         uint16_t Options) {
    CommDriver.PortSetHardwareFlow(P, Enable, HighWater, LowWater, Options);
}
FlowState PortHardwareFlowState(PortRecord* P) { return CommDriver.PortHardwareFlowState(P); }
void PortSetXonXoff(PortRecord* P, bool Enable, uint16_t HighWater, uint16_t LowWater,
                    uint16_t Options) {
    CommDriver.PortSetXonXoff(P, Enable, HighWater, LowWater, Options);
}
FlowState PortXonXoffState(PortRecord* P) { return CommDriver.PortXonXoffState(P); }
void PortSetXonXoffChars(PortRecord* P, char Xon, char Xoff, bool Resume) {
    CommDriver.PortSetXonXoffChars(P, Xon, Xoff, Resume);
}
void PortBufferCounts(PortRecord* P, uint16_t& InFree, uint16_t& OutFree, uint16_t& InUsed,
                      uint16_t& OutUsed) {
    CommDriver.PortBufferCounts(P, InFree, OutFree, InUsed, OutUsed);
}
void PortDiscard(PortRecord* P, bool Input, bool Output) {
    CommDriver.PortDiscard(P, Input, Output);
}
void PortSetComDefaults(uint8_t ComIndex, uint16_t Base, uint8_t Irq, uint8_t Vector) {
    CommDriver.PortSetComDefaults(ComIndex, Base, Irq, Vector);
}

// ---- Operations on top of the driver --------------------------------------------

bool PortWaitCheck(PortRecord* P, TickTimer T) {
    // The timer is looked at first: when it has run out and the hook would abort too, the result
    // is CommTimeout.
    if (TimerExpired(T)) {
        CommError = CommTimeout;
        return true;
    }
    // The hook is optional and is asked anew on every check.
    if (P->AbortHook != nullptr && P->AbortHook()) {
        CommError = CommAborted;
        return true;
    }
    return false;
}

void PortDrain(PortRecord* P, uint16_t Ticks) {
    // The loop below runs only while this is zero, so an old error would end the drain at once.
    CommError = 0;
    TickTimer t;
    TimerStart(t, static_cast<int32_t>(Ticks));
    // Only the interrupt handler empties the ring, with interrupts as the
    // caller has them. While bytes leave, look again at once; when none
    // left since the last look (the line is full, or the card never
    // interrupts), sleep in the idle wait until the line can take output,
    // input arrives or a tick has passed, so a drain that makes no progress
    // ends at its time-out without using the processor.
    uint16_t left = P->OutCount;
    // The count is tested before the timer, so a ring that empties just as time runs out is no
    // time-out.
    while (CommError == 0 && P->OutCount != 0 && !PortWaitCheck(P, t)) {
        // For example, with left at 40 a count of 37 loops again at once; a second look still at
        // 37 sleeps for up to a tick.
        if (P->OutCount < left) {
            left = P->OutCount;
            continue;
        }
        platform::IdleWait(TickMillis);
    }
    // The remainder gives the bare code whether or not the offset is already on it. Only a
    // time-out or an abort is raised here; other codes stay in CommError as they are.
    const uint16_t base = CommError % CommReportedOffset;
    if (base == CommTimeout || base == CommAborted) {
        PortRaiseError(P, static_cast<uint16_t>(base + CommReportedOffset));
    }
}

uint16_t PortOutFree(PortRecord* P) {
    // Preset because NullBufferCounts writes nothing: without a driver the free space is then 0.
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    PortBufferCounts(P, inFree, outFree, inUsed, outUsed);
    return outFree;
}

void PortSetDtr(PortRecord* P, bool On) {
    // The driver sets both lines together, so RTS is passed as ModemControl has it; if flow
    // control has dropped it, it stays dropped.
    PortSetLines(P, On, (P->ModemControl & uart::MCR_RTS) != 0);
}

void PortSetRts(PortRecord* P, bool On) {
    PortSetLines(P, (P->ModemControl & uart::MCR_DTR) != 0, On);
}

// Reads the modem status afresh and returns it whole, while the record retains only the Keep bits.
// With Keep 0xF0 the four change bits are returned once and then cleared from the record.
uint8_t PortTakeModemStatus(PortRecord* P, uint8_t Keep) {
    // The store and the copy happen with interrupts off, so the handler cannot change ModemStatus
    // between them. The earlier interrupt state is put back, so a caller that had them off keeps
    // them off.
    bool flag = platform::DisableInterrupts();
    P->ModemStatus = PortModemStatus(P);
    const uint8_t value = P->ModemStatus;
    platform::RestoreInterrupts(flag);
    flag = platform::DisableInterrupts();
    P->ModemStatus = static_cast<uint8_t>(P->ModemStatus & Keep);
    platform::RestoreInterrupts(flag);
    return value;
}

// Keep 0xFF clears nothing, so asking for the carrier does not use up change bits another caller
// waits for.
bool PortCarrier(PortRecord* P) { return (PortTakeModemStatus(P, 0xFF) & uart::MSR_DCD) != 0; }

void PortClearOptions(PortRecord* P, uint16_t Bits) {
    // PortOptHighIrq survives even when Bits names it: Bits 0xFFFF clears every option but that
    // one.
    P->Options = static_cast<uint16_t>(P->Options & ~(Bits & ~PortOptHighIrq));
}
