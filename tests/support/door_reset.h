#pragma once
// The door as at program start, for tests and fuzz targets that start one
// session after another in one process: session state, key routine, screen,
// console, heap, the machine with its cards, the local keys, the line
// signals and the serial layer; the key routine's own idle wait.
#include "comm/serial_init.h"
#include "door/input/key_input.h"
#include "door/session/session_state.h"
#include "key_wait_testing.h"
#include "machine_control.h"
#include "platform/dos/runtime_error.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/pc/machine.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/video_memory.h"
#include "support/heap_testing.h"
#include "support/keyboard_testing.h"

namespace support {

inline void ResetDoor() {
    ResetSessionState();
    KeyInputReset();
    SetKeyIdleWait(nullptr);
    platform::ScreenReset();
    platform::ConsoleInit();
    platform::HeapReset();
    platform::MachineReset();
    platform::KeyQueueClear();
    platform::ClearLineSignals();
    SerialLayerReset();
}

}  // namespace support
