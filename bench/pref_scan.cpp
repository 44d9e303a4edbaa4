// The preference file scanned for a caller who has no record yet, with the
// file locked against every other node meanwhile: 1,000,000 records (32 MB)
// of other callers, read from the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prefs.h"
#include "app/selector_state.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecords = 1000000;

void ScanForANewCaller(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("pelzo_bench_prefs_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> image(kRecords * LogonPrefRecord::kSize);
    for (std::size_t i = 0; i < kRecords; ++i) {
        LogonPrefRecord r;
        r.SetUserName("Caller " + std::to_string(i));
        r.SetLogonType(kLogonQuick);
        std::memcpy(image.data() + i * LogonPrefRecord::kSize, r.Bytes(), LogonPrefRecord::kSize);
    }
    const fs::path file = dir / "PelzoLog.Dat";
    ResetSelectorState();
    Selector.NodeConfig.SetDropDir(dir.string());
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        state.ResumeTiming();
        FindOrCreatePref("A New Caller");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
    fs::remove_all(dir);
}
BENCHMARK(ScanForANewCaller)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
