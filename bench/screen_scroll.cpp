// Scrolling the local text window: 10,000 coloured lines written through the
// console, on the virtual screen alone and with the terminal display attached
// to a pseudo-terminal whose far end is drained all the time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/screen/console.h"
#include "platform/screen/display.h"
#include "support/test_pty.h"
#include "platform/screen/video_memory.h"

namespace {

constexpr int kLines = 10000;

// Each line numbered, as the lines of a shown file differ from one another.
std::string Line(int i) { return "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy sysop's dog"; }

void SetUpWindow() {
    platform::ConsoleInit();
    platform::ConWindow(1, 3, 80, 25);  // below a two-row status line
}

void WriteLine(int i) {
    platform::ConTextColor(i % 15 + 1);
    platform::ConTextBackground(i / 15 % 8);
    const std::string line = Line(i);
    platform::ConWriteLine(line.data(), static_cast<int>(line.size()));
}

void BM_ScrollVirtualScreen(benchmark::State& state) {
    SetUpWindow();
    int i = 0;
    for (auto _ : state) WriteLine(i++);
    benchmark::DoNotOptimize(platform::ScreenChar(25, 1));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per line");
}
BENCHMARK(BM_ScrollVirtualScreen)->Iterations(kLines);

// refreshEveryLine 0: the display catches up on its own during the burst and
// once at the end (a door writing a file without waiting for keys);
// 1: a redraw after every line (a door that polls the keyboard after each).
void BM_ScrollWithTerminalDisplay(benchmark::State& state) {
    const bool refreshEveryLine = state.range(0) != 0;
    setenv("TERM", "xterm-256color", 1);
    std::string tty;
    if (!platform::TestPtyOpen(&tty)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SetUpWindow();
    if (!platform::DisplayAttachTo(tty.c_str())) {
        platform::TestPtyClose();
        state.SkipWithError("the display does not attach");
        return;
    }
    const uint64_t before = platform::TestPtyBytesSent();
    int i = 0;
    for (auto _ : state) {
        WriteLine(i++);
        if (refreshEveryLine) platform::ScreenRefresh();
    }
    platform::ScreenRefresh();
    state.counters["terminal_bytes_per_line"] =
        static_cast<double>(platform::TestPtyBytesSent() - before) / static_cast<double>(state.iterations());
    platform::DisplayShutdown();
    platform::TestPtyClose();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(refreshEveryLine ? "per line, redraw every line" : "per line, redraw as paced");
}
BENCHMARK(BM_ScrollWithTerminalDisplay)->Arg(0)->Arg(1)->Iterations(kLines)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
