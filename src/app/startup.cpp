#include "app/startup.h"

#include "comm/serial_init.h"
#include "door/session/door_session.h"
#include "platform/host/exit.h"
#include "platform/host/host_line.h"
#include "platform/host/signals.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "video/video_writer.h"

// Each part starts after the ones it draws on: the console first, the door
// library (which runs the session start) last. A failure in any of them ends
// the program before the main body shows anything.
void SystemStartup() {
    // The door's own signal handlers from the first moment, in every
    // session, before the terminal library could put its own: they only
    // record, and every wait acts on them.
    platform::InstallEndSignalHandlers();
    platform::InstallLineSignals();
    platform::ConsoleInit();
    platform::DisplayInit();  // the local screen shown on the sysop's terminal, if any
    VideoInit();
    // The port table with its exit handler, the UART driver, the tick timer.
    SerialLayerInit();
    DoorLibraryInit();
}
