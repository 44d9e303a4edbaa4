#pragma once
// Controls for the virtual serial cards beyond what a program on the PC can
// reach: which chip a card carries, where it sits and which IRQ it drives,
// the BIOS identification and the video adapter. Only tests use these (the
// door never does); settings hold until MachineReset.
#include <cstdint>

#include "platform/bios/video_bios.h"
#include "platform/pc/uart_model.h"

namespace platform {

// The chip of the card at a base address. A base without a card gets one
// (its line is the COMn whose default base it is, else none: see PlaceCard).
void SetCardModel(uint16_t base, UartModel model);
// Puts a card at a base that has none by default, wired to COMn's line.
void PlaceCard(uint16_t base, int comNumber, UartModel model = UartModel::Uart16550A);
// The IRQ (0..15) the card at base drives; by default COM1 and COM3 use 4,
// the others 3.
void SetCardIrq(uint16_t base, int irq);

// What the BIOS answers for the model byte and INT 15h C0h. The default is a
// PC/AT (model FCh, submodel 01h, no Micro Channel).
void SetBiosIdentity(uint8_t modelByte, bool hasConfigTable, uint8_t model, uint8_t submodel,
                     uint8_t feature1);

// The adapter and mode the video BIOS reports; the default is a VGA in
// mode 3.
void SetVideoBiosModel(AdapterModel adapter, uint8_t mode);

// A fresh machine (no cards opened, vectors and 8259s as at boot).
void MachineReset();

// A register of the card at base as a driver reaches it: the port set up
// (its line attached) before the access, as the driver's open does.
uint8_t CardIn(uint16_t base, uint16_t reg);
void CardOut(uint16_t base, uint16_t reg, uint8_t value);

}  // namespace platform
