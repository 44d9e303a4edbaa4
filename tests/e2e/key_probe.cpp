// A small door on the door library, for the key routine's end-to-end tests
// and the input benchmarks: the real start-up (door library, drop files,
// port, local screen), then a prompt loop on the key routine.
//
//   key_probe NODE OUTDIR lines   prompts and reads lines with DoorReadLine;
//                                 each goes to OUTDIR/lines, "quit" ends
//   key_probe NODE OUTDIR keys    every key DoorReadKey returns goes to
//                                 OUTDIR/keys in hex, one a line
//
//   key_probe NODE OUTDIR MODE wait:FD|look:FD
//                                 COM1 (a pseudo-terminal's path) opened as
//                                 a serial device with a simulated modem:
//                                 the carrier is up until FD turns readable.
//                                 wait: the driver has a wait for a change of
//                                 the modem lines (as the 8250's TIOCMIWAIT);
//                                 look: it refuses one
//
// OUTDIR/pid holds the process id once the door waits for its first key.
// The session ends the way the key routine ends it (carrier, time, signals,
// the sysop's keys); "quit" is the normal end of a main body.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "door/input/color_write.h"
#include "door/input/key_input.h"
#include "door/input/line_input.h"
#include "door/output/color_writer.h"
#include "platform/host/device_line.h"
#include "platform/host/env.h"
#include "platform/host/exit.h"
#include "support/host_line_testing.h"

namespace {

// The simulated modem: the data path is the real device's, the modem lines
// are these. Read from the main flow and the line's watcher thread.
struct SimulatedModem {
    int dropFd = -1;  // readable: the carrier has dropped
    std::atomic<bool> dropped{false};
};
SimulatedModem g_modem;

bool CarrierDropped() {
    pollfd drop{g_modem.dropFd, POLLIN, 0};
    if (!g_modem.dropped && poll(&drop, 1, 0) > 0) g_modem.dropped = true;
    return g_modem.dropped;
}

int ModemBits(int, int* bits) {
    *bits = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | (CarrierDropped() ? 0 : TIOCM_CAR);
    return 0;
}
int SetModemBits(int, const int*) { return 0; }
int RefuseModemWait(int, int) {
    errno = ENOTTY;
    return -1;
}
// Returns once on the drop; after it nothing changes again (the sleep ends
// with EINTR when the line stops its watcher).
int WaitModemChange(int, int) {
    pollfd drop{g_modem.dropFd, POLLIN, 0};
    if (poll(&drop, g_modem.dropped ? 0 : 1, -1) < 0) return -1;
    g_modem.dropped = true;
    return 0;
}

// COM1's device with the simulated modem, for "wait:FD" or "look:FD".
bool SimulateModem(const std::string& how) {
    const std::size_t colon = how.find(':');
    const char* device = std::getenv("COM1");
    if (colon == std::string::npos || !device) return false;
    const std::string kind = how.substr(0, colon);
    if (kind != "wait" && kind != "look") return false;
    g_modem.dropFd = std::atoi(how.c_str() + colon + 1);
    static platform::DeviceHostCalls calls = platform::kHostDeviceCalls;
    calls.getModemBits = ModemBits;
    calls.setModemBits = SetModemBits;
    calls.waitModemChange = kind == "wait" ? WaitModemChange : RefuseModemWait;
    auto line = platform::OpenDeviceLine(device, &calls);
    if (!line) return false;
    platform::SetTestLine(1, std::move(line));
    return true;
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    f << text << std::flush;
}

[[noreturn]] void Lines(const std::string& dir) {
    for (;;) {
        DoorWriteColor("@X0EYour answer: @X07");
        const String255 line = DoorReadLine(40);
        DoorWriteLn("");
        Append(dir + "/lines", line.Str() + "\n");
        if (line == std::string_view("quit")) platform::DosExit(0);
    }
}

[[noreturn]] void Keys(const std::string& dir) {
    for (;;) {
        const char key = DoorReadKey();
        if (key == 0) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X\n", static_cast<unsigned char>(key));
        Append(dir + "/keys", hex);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && SimulateModem(argv[4]))) {
        std::fprintf(stderr, "usage: key_probe NODE OUTDIR lines|keys [wait:FD|look:FD]\n");
        return 2;
    }
    const std::string dir = argv[2], mode = argv[3];
    platform::SetCommandLine(2, argv);  // the node is the door's only argument
    SystemStartup();
    DoorWriteColorLn("@X0Bkey probe ready");
    Append(dir + "/pid", std::to_string(getpid()) + "\n");
    if (mode == "keys") Keys(dir);
    Lines(dir);
}
