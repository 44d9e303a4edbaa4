// Colour text to a caller on a pseudo-terminal: 1 MB of coloured lines
// through DoorWriteColorLn (ANSI mode, capture off), beside a plain write()
// of exactly the bytes the caller receives, to the same pseudo-terminal, in
// the same run; and the door again with the terminal display attached, and
// with a viewer attached to the sysop's seat (one that reads all the time,
// and one that has stopped reading). Last, lines of CP437 art to a caller
// that gets the PC's bytes and to one that gets UTF-8, for what the
// conversion costs.
//
// The caller's terminal is read all the time by a thread of this program,
// so the figures are what the writer side manages.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/port.h"
#include "comm/serial_init.h"
#include "door/input/color_write.h"
#include "door/output/ansi_interpreter.h"
#include "door/output/color_writer.h"
#include "door/session/session_state.h"
#include "platform/host/charset_line.h"
#include "platform/pc/machine.h"
#include "platform/pump/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "platform/screen/video_memory.h"
#include "platform/seat/seat.h"
#include "platform/seat/seat_wire.h"
#include "support/machine_control.h"
#include "support/memory_line.h"
#include "support/test_pty.h"
#include "video/video_writer.h"

namespace {

// 1 MB of colour text; the count mode may take less (callgrind is slow).
std::size_t g_inputBytes = 1 << 20;

// Lines like the ones of a logon script: a few colour changes each.
std::vector<std::string> MakeLines() {
    static const char* const kWords[] = {"welcome", "to", "the", "board", "news", "files", "doors",
                                         "messages", "callers", "today", "sysop", "online"};
    static const char* const kColours[] = {"@X1E", "@X0A", "@X07", "@X4F", "@X0B", "@X3F", "@X0C"};
    std::vector<std::string> lines;
    std::size_t total = 0;
    unsigned n = 0;
    while (total < g_inputBytes) {
        std::string line = kColours[n % 7];
        line += "Line " + std::to_string(n) + ": ";
        for (unsigned w = 0; line.size() < 70; ++w) {
            if (w % 4 == 3) line += kColours[(n + w) % 7];
            line += kWords[(n * 7 + w) % 12];
            line += ' ';
        }
        total += line.size() + 2;
        lines.push_back(std::move(line));
        ++n;
    }
    return lines;
}

// The caller's terminal: a pseudo-terminal in raw mode whose master side a
// thread reads and counts.
struct CallerPty {
    int master = -1;
    std::string slavePath;
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::thread reader;

    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slavePath = ptsname(master);
        int s = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        if (s < 0) return false;
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        close(s);
        reader = std::thread([this] {
            std::vector<char> buf(65536);
            while (!stop.load()) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                ssize_t n = read(master, buf.data(), buf.size());
                if (n > 0) received += static_cast<uint64_t>(n);
            }
        });
        return true;
    }
    // The door side keeps making platform calls while it waits, as its idle
    // wait would: the card hands its last bytes to the host at such a call.
    void WaitFor(uint64_t target, bool pumpMachine) {
        while (received.load() < target) {
            if (pumpMachine)
                platform::IdleWait(1);
            else
                std::this_thread::yield();
        }
    }
    ~CallerPty() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
    }
};

struct Fixture {
    std::vector<std::string> lines;
    std::string output;  // what the caller receives for all the lines
    CallerPty pty;
    bool ok = false;
};

void WriteAllLines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) DoorWriteColorLn(l);
}

void ResetDoor() {
    platform::ConsoleInit();
    VideoInit();
    ResetSessionState();
    ResetAnsiInterpreter();
    SetSessionTerminalMode(TerminalMode::Ansi);
    Session.BottomRow = 25;
}

Fixture& Setup() {
    static Fixture f;
    static bool done = false;
    if (done) return f;
    done = true;
    f.lines = MakeLines();

    // The exact bytes the caller gets, taken once from an in-memory line.
    platform::MachineReset();
    auto end = platform::AttachMemoryLine(1);
    SerialLayerReset();
    ResetDoor();
    PortOpenAsIs(Session.Port, 0, 1000, 1000);
    if (!Session.Port) return f;
    for (const auto& l : f.lines) {
        DoorWriteColorLn(l);
        f.output += end->TakeSent();
    }
    PortDrain(Session.Port, 100);
    for (int i = 0; i < 64; ++i) platform::MachinePoll();
    f.output += end->TakeSent();
    PortClose(Session.Port);

    // From now on COM1 is the pseudo-terminal.
    if (!f.pty.Open()) return f;
    setenv("COM1", f.pty.slavePath.c_str(), 1);
    platform::MachineReset();
    SerialLayerReset();
    ResetDoor();
    PortOpenAsIs(Session.Port, 0, 1000, 1000);
    if (!Session.Port) return f;
    PortSetFormat(Session.Port, 115200, ParityNone, 8, 1);
    f.ok = true;
    return f;
}

void DoorRun(benchmark::State& state, Fixture& f, bool display) {
    for (auto _ : state) {
        uint64_t target = f.pty.received.load() + f.output.size();
        WriteAllLines(f.lines);
        while (Session.Port->OutCount != 0) PortDrain(Session.Port, 100);
        if (display) platform::ScreenRefresh();  // as the next key poll would
        f.pty.WaitFor(target, true);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.output.size()));
    state.counters["caller_bytes"] = static_cast<double>(f.output.size());
}

void BM_PlainWrite(benchmark::State& state) {
    Fixture& f = Setup();
    if (!f.ok) {
        state.SkipWithError("no pseudo-terminal or port");
        return;
    }
    int fd = open(f.pty.slavePath.c_str(), O_WRONLY | O_NOCTTY);
    for (auto _ : state) {
        uint64_t target = f.pty.received.load() + f.output.size();
        std::size_t done = 0;
        while (done < f.output.size()) {
            ssize_t n = write(fd, f.output.data() + done, f.output.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        f.pty.WaitFor(target, false);
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.output.size()));
}

void BM_DoorWriteColorLn(benchmark::State& state) {
    Fixture& f = Setup();
    if (!f.ok) {
        state.SkipWithError("no pseudo-terminal or port");
        return;
    }
    DoorRun(state, f, false);
}

void BM_DoorWriteColorLnWithDisplay(benchmark::State& state) {
    Fixture& f = Setup();
    std::string terminal;
    if (!f.ok || !platform::TestPtyOpen(&terminal)) {
        state.SkipWithError("no pseudo-terminal or port");
        return;
    }
    if (!getenv("TERM") || !*getenv("TERM")) setenv("TERM", "xterm-256color", 1);
    if (!platform::DisplayAttachTo(terminal.c_str())) {
        platform::TestPtyClose();
        state.SkipWithError("the display did not attach");
        return;
    }
    DoorRun(state, f, true);
    platform::DisplayShutdown();
    platform::TestPtyClose();
}

// A viewer of the seat in a thread of its own, as the attach program would
// be in a process of its own: reads everything, or, stalled, nothing.
struct SeatViewer {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread reader;
    std::string dir;

    bool Start(bool reads) {
        char tmpl[] = "/tmp/pelzo-bench-seat-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        setenv("PELZO_RUN", dir.c_str(), 1);
        platform::SeatOpen(1, "");
        if (!platform::SeatIsOpen()) return false;
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/pelzolog-1.sock", dir.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        std::string hello;
        platform::seat::AppendViewerHello(&hello);
        if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) return false;
        for (int i = 0; i < 50 && platform::SeatViewerCount() == 0; ++i) platform::IdleWait(2);
        if (platform::SeatViewerCount() != 1) return false;
        if (reads) {
            reader = std::thread([this] {
                std::vector<char> buf(65536);
                while (!stop.load()) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 50) <= 0) continue;
                    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
                    if (n <= 0) break;
                    received += static_cast<uint64_t>(n);
                }
            });
        }
        return true;
    }
    ~SeatViewer() {
        stop = true;
        if (reader.joinable()) reader.join();
        platform::SeatClose();
        if (fd >= 0) close(fd);
        unsetenv("PELZO_RUN");
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

void SeatRun(benchmark::State& state, bool reads) {
    Fixture& f = Setup();
    SeatViewer viewer;
    if (!f.ok || !viewer.Start(reads)) {
        state.SkipWithError("no pseudo-terminal, port or seat");
        return;
    }
    DoorRun(state, f, false);
    state.counters["viewer_bytes"] = static_cast<double>(viewer.received.load());
    state.counters["viewers_left"] = platform::SeatViewerCount();
}

void BM_DoorWriteColorLnWithViewer(benchmark::State& state) { SeatRun(state, true); }
void BM_DoorWriteColorLnWithStalledViewer(benchmark::State& state) { SeatRun(state, false); }

// Where the time goes: the same lines with nothing sent (a local session),
// so only the colour-code scan and the local screen are measured.
void BM_DoorWriteColorLnLocalOnly(benchmark::State& state) {
    Fixture& f = Setup();
    if (!f.ok) {
        state.SkipWithError("no pseudo-terminal or port");
        return;
    }
    Session.DoorInfo.SetLocalSession(true);
    for (auto _ : state) WriteAllLines(f.lines);
    Session.DoorInfo.SetLocalSession(false);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.output.size()));
}

// Lines of a shown file's art: box drawing, shades, blocks and accented
// letters in every one, between colour codes.
std::vector<std::string> MakeArtLines() {
    static const char* const kArt[] = {"\xC9\xCD\xCD\xCD\xCD\xBB", "\xB0\xB1\xB2\xDB", "caf\x82 cr\x8Ame",
                                       "\xBA  \xBA", "\xC8\xCD\xCD\xCD\xCD\xBC", "\xDC\xDF\xDE\xDD"};
    static const char* const kColours[] = {"@X1E", "@X0A", "@X07", "@X0B", "@X0C"};
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (unsigned n = 0; total < g_inputBytes; ++n) {
        std::string line = kColours[n % 5];
        for (unsigned w = 0; line.size() < 70; ++w) {
            if (w % 3 == 2) line += kColours[(n + w) % 5];
            line += kArt[(n + w) % 6];
            line += ' ';
        }
        total += line.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The art lines to a pseudo-terminal caller under PELZO_CHARSET=charset;
// bytes a second count the door's text, the same for both kinds of caller.
void ArtRun(benchmark::State& state, const char* charset) {
    static const std::vector<std::string> lines = MakeArtLines();
    // What the caller gets, in the PC's bytes, from an in-memory line.
    platform::MachineReset();
    auto end = platform::AttachMemoryLine(1);
    SerialLayerReset();
    ResetDoor();
    PortOpenAsIs(Session.Port, 0, 1000, 1000);
    if (!Session.Port) {
        state.SkipWithError("no port");
        return;
    }
    std::string cp437;
    for (const auto& l : lines) {
        DoorWriteColorLn(l);
        cp437 += end->TakeSent();
    }
    PortDrain(Session.Port, 100);
    for (int i = 0; i < 64; ++i) platform::MachinePoll();
    cp437 += end->TakeSent();
    PortClose(Session.Port);
    std::size_t callerBytes = cp437.size();
    if (std::string_view(charset) == "utf8") {
        std::vector<uint8_t> utf8(3 * cp437.size());
        platform::EncodeCp437AsUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size(), utf8.data(),
                                    utf8.size(), &callerBytes);
    }
    int64_t textBytes = 0;
    for (const auto& l : lines) textBytes += static_cast<int64_t>(l.size() + 2);

    CallerPty pty;
    if (!pty.Open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    setenv("COM1", pty.slavePath.c_str(), 1);
    setenv("PELZO_CHARSET", charset, 1);
    platform::MachineReset();
    SerialLayerReset();
    ResetDoor();
    PortOpenAsIs(Session.Port, 0, 1000, 1000);
    unsetenv("PELZO_CHARSET");
    if (!Session.Port) {
        state.SkipWithError("no port");
        return;
    }
    PortSetFormat(Session.Port, 115200, ParityNone, 8, 1);
    for (auto _ : state) {
        uint64_t target = pty.received.load() + callerBytes;
        WriteAllLines(lines);
        while (Session.Port->OutCount != 0) PortDrain(Session.Port, 100);
        pty.WaitFor(target, true);
    }
    PortClose(Session.Port);
    platform::MachineReset();
    state.SetBytesProcessed(state.iterations() * textBytes);
    state.counters["caller_bytes"] = static_cast<double>(callerBytes);
}

void BM_ArtToCaller_Cp437(benchmark::State& state) { ArtRun(state, "cp437"); }
void BM_ArtToCaller_Utf8(benchmark::State& state) { ArtRun(state, "utf8"); }

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DoorWriteColorLn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DoorWriteColorLnWithDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DoorWriteColorLnWithViewer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DoorWriteColorLnWithStalledViewer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DoorWriteColorLnLocalOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: each opens the machine afresh, which the fixture above relies on.
BENCHMARK(BM_ArtToCaller_Cp437)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArtToCaller_Utf8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of the door's output for counting instructions, outside the
// benchmark loop: `door_output_throughput --count` under
// valgrind --tool=callgrind --toggle-collect='*CountedDoorPass*'
// counts exactly the colour writer, the driver and the virtual PC
// (`--count KB` writes that many kilobytes of text instead of 1 MB). Prints
// the bytes the caller received, the divisor for instructions per byte.
[[gnu::noinline]] void CountedDoorPass(Fixture& f) {
    WriteAllLines(f.lines);
    while (Session.Port->OutCount != 0) PortDrain(Session.Port, 100);
}

int CountMode() {
    Fixture& f = Setup();
    if (!f.ok) {
        std::fprintf(stderr, "no pseudo-terminal or port\n");
        return 1;
    }
    uint64_t target = f.pty.received.load() + f.output.size();
    CountedDoorPass(f);
    f.pty.WaitFor(target, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::fprintf(stderr, "received %llu\n", static_cast<unsigned long long>(f.pty.received.load()));
    std::printf("caller_bytes %zu\n", f.output.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--count") == 0) {
        if (argc > 2) g_inputBytes = static_cast<std::size_t>(std::atol(argv[2])) * 1024;
        return CountMode();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
